#!/usr/bin/env python3
"""A device's web pages on 127.0.0.1, for the web windows' tests and screenshots.

usage: device_page.py USER PASSWORD LOGFILE

Every page needs HTTP Basic authentication with USER/PASSWORD (realm "device"). Each request
line and the login it carried ("GET <path> AUTH <user:password or ->") go to LOGFILE. The first
line printed is the port. "/client.html" and the CGI pages write location.search into their
title ("Q" + search) and body; "/away.html" sends the browser to another host (127.0.0.2).
"""
import base64
import http.server
import sys

user, password, log = sys.argv[1], sys.argv[2], open(sys.argv[3], 'a', buffering=1)
want = 'Basic ' + base64.b64encode((user + ':' + password).encode()).decode()

PAGE = '''<html><head><title>-</title><style>
body { font: 15px sans-serif; margin: 0; background: #eef2f0; }
h2 { background: #285f00; color: white; margin: 0; padding: 10px 16px; font-size: 18px; }
table { margin: 16px; border-collapse: collapse; }
td { padding: 6px 12px; border-bottom: 1px solid #cfd8d3; }
td:first-child { color: #555; }
code { background: white; padding: 2px 4px; }
</style></head><body><h2>Device configuration</h2><table>
<tr><td>Device name</td><td>IPC-01</td></tr>
<tr><td>Video standard</td><td>PAL</td></tr>
<tr><td>Page</td><td><code id="p"></code></td></tr>
<tr><td>Query</td><td><code id="q"></code></td></tr>
</table><script>
document.title = "Q" + location.search;
document.getElementById("p").textContent = location.pathname;
document.getElementById("q").textContent = location.search;
console.log("page " + location.search);
</script></body></html>'''

AWAY = ('<html><body><script>location.href = "http://127.0.0.2:%d/stolen?" + '
        'location.search.substring(1);</script></body></html>')


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        auth = self.headers.get('Authorization', '')
        given = '-'
        if auth.startswith('Basic '):
            given = base64.b64decode(auth[6:]).decode('utf-8', 'replace')
        log.write('GET ' + self.path + ' AUTH ' + given + '\n')
        if auth != want:
            self.send_response(401)
            self.send_header('WWW-Authenticate', 'Basic realm="device"')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if self.path.startswith('/away.html'):
            body = AWAY % self.server.server_address[1]
        else:
            body = PAGE
        data = body.encode()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
