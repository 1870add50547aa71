GET /v1/journal?after=0&limit=5

