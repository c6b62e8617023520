"""Parses one Internet message from standard input with Python's email package and prints
what a mail reader sees of it as JSON: headers, decoded body, attachments and defects."""
import base64
import email
import email.policy
import json
import sys

raw = sys.stdin.buffer.read()
message = email.message_from_bytes(raw, policy=email.policy.default)
result = {
    "from": str(message["From"]),
    "to": str(message["To"]),
    "subject": str(message["Subject"]),
    "date": str(message["Date"]),
    "mime_version": str(message["MIME-Version"]),
    "content_type": message.get_content_type(),
    "boundary": message.get_boundary(),
    "defects": [type(d).__name__ for d in message.defects],
    "parts": [],
}
for part in message.iter_parts():
    payload = part.get_payload(decode=True)
    result["parts"].append({
        "content_type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "disposition": part.get_content_disposition(),
        "filename": part.get_filename(),
        "data": base64.b64encode(payload).decode("ascii"),
        "defects": [type(d).__name__ for d in part.defects],
    })
json.dump(result, sys.stdout, ensure_ascii=False)
