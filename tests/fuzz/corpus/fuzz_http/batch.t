POST /v1/articles/batch?dry_run=1

{"articles":[{"code":1,"name":"A","rate":1,"price":1},{"code":2,"name":"B","rate":0,"price":2,"group":3}]}