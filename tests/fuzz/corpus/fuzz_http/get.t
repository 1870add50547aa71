GET /v1/articles?code=1

