import requests

REFUNDS_URL = "https://api.payments.example/v1/refunds"


def refund(charge_id):
    return requests.post(REFUNDS_URL, data={"charge": charge_id})
