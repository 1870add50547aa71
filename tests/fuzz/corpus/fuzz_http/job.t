POST /v1/jobs
idempotency-key: k

{"command":"write-changed","register":"all","dry_run":true,"args":{}}