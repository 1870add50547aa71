PUT /v1/articles/5
content-type: application/json

{"name":"A","rate":1,"price":1.5,"barcode":"123"}