#!/usr/bin/env python3
"""A stand-in for the cloud chip service on a loopback address, for tests.

It speaks the task protocol: batch submissions (plain JSON or bzip2 with the
task in a "configuration" header), status polls, and the account's machine-time
query. Results are exact outcome probabilities of the submitted TavrenIR
programs, simulated here with NumPy.

    chip_service.py SCENARIO_FILE LOG_FILE [CERT_FILE KEY_FILE]

prints "PORT <n>" once listening on 127.0.0.1, and

    chip_service.py --certs FOLDER

makes a test certificate authority (ca.pem), a server certificate for
127.0.0.1 and localhost signed by it (server.pem, server.key) and one for the
name other.invalid only (other.pem, other.key) in the folder. The scenario (JSON) is read
again for every request, so a test may change it between requests:

    api_key         the key every request must carry (else "success": false)
    faults          {path: [fault, ...]}: the k-th request to the path gets the
                    k-th fault; "ok" or no entry answers normally. Faults:
                    "timeout:S" (answer nothing for S seconds, then close),
                    "slow:S" (answer normally after S seconds), "close" (close
                    without an answer), "500" (an HTML page with status 500),
                    "malformed" (a body that is not JSON), "truncated" (half
                    the body, then close, though the header promised it all),
                    "half_json" (a complete answer holding half the JSON),
                    "refuse:M" ("success": false with message M),
                    "redirect:URL" (status 302 to URL), "unknown" (the
                    answer to a path the service does not know, quoting it)
    base_path       a prefix of every request path that the service serves
                    under (a base address with a query, say); the paths of
                    the log and of "faults" are without it
    running_polls   status polls answered "running" before the result (0)
    task_status     the final status text ("3"; "4", "7", "8" fail)
    error_detail    the "errorDetail" of status 4 (absent when not given)
    key_style       outcome keys: "0x" (default), "0X", "bare"
    result_form     "object" (default), "array" (the object inside an array),
                    "upper" (member names "KEY" and "VALUE")
    amounts         [[used, total], ...] texts of successive machine-time
                    replies (the last repeats)
    machine_reply   a raw body for the machine-time query, instead of amounts
    size_shortfall  this many "measureQubitSize" entries left out (0)
    first_result    {"key": [...], "value": [...]} sent as the first program's
                    result in place of the simulated one (keys as written)

Every request is appended to the log as one JSON line: method, path, headers,
the number of Authorization headers, body (base64) and, for a submission, the
decoded task and programs.
"""
import base64
import bz2
import http.server
import itertools
import json
import re
import ssl
import sys
import threading
import time

import os
import subprocess

import numpy as np

SUBMIT = "/ravo/batch/submitTask.json"
SUBMIT_DA = "/ravo/batch/submitDaTask.json"
STATUS = "/ravo/batch/taskInfo.json"
MACHINE = "/ravo/task/machine/user/info.json"

scenario_path = log_path = None
lock = threading.Lock()
counts = {}
tasks = {}
polls = {}
task_numbers = itertools.count(1)
machine_calls = itertools.count(0)


def scenario():
    with open(scenario_path) as f:
        return json.load(f)


def log(entry):
    with lock, open(log_path, "a") as f:
        f.write(json.dumps(entry) + "\n")


# ---------------------------------------------------------------- simulation

S2 = 1 / np.sqrt(2)
FIXED = {
    "I": np.eye(2), "X": np.array([[0, 1], [1, 0]]), "Y": np.array([[0, -1j], [1j, 0]]),
    "Z": np.diag([1, -1]), "H": np.array([[S2, S2], [S2, -S2]]), "S": np.diag([1, 1j]),
    "T": np.diag([1, np.exp(1j * np.pi / 4)]),
}


def rotation(name, t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return {"RX": np.array([[c, -1j * s], [-1j * s, c]]), "RY": np.array([[c, -s], [s, c]]),
            "RZ": np.diag([np.exp(-1j * t / 2), np.exp(1j * t / 2)]), "U1": np.diag([1, np.exp(1j * t)]),
            "P": np.diag([1, np.exp(1j * t)])}[name]


def gate_ops(name, qubits, angles):
    """(2x2 matrix, target, controls) steps of one gate line."""
    if name in FIXED:
        return [(FIXED[name], qubits[0], [])]
    if name in ("RX", "RY", "RZ", "U1", "P"):
        return [(rotation(name, angles[0]), qubits[0], [])]
    if name == "CNOT":
        return [(FIXED["X"], qubits[1], [qubits[0]])]
    if name == "CZ":
        return [(FIXED["Z"], qubits[1], [qubits[0]])]
    if name == "CR":
        return [(rotation("U1", angles[0]), qubits[1], [qubits[0]])]
    if name == "SWAP":
        a, b = qubits
        return [(FIXED["X"], b, [a]), (FIXED["X"], a, [b]), (FIXED["X"], b, [a])]
    if name == "TOFFOLI":
        return [(FIXED["X"], qubits[2], qubits[:2])]
    if name == "BARRIER":
        return []
    raise ValueError("unsupported gate " + name)


def parse_program(text):
    """Qubit count, gate steps in order, and the (qubit, bit) measurements."""
    lines = text.split("\n")
    count = int(lines[0].split()[1])
    stack = [[]]
    kinds = []
    measures = []
    for line in lines[2:]:
        word = line.split(" ", 1)[0]
        qubits = [int(q) for q in re.findall(r"q\[(\d+)\]", line)]
        if word in ("DAGGER", "CONTROL"):
            stack.append([])
            kinds.append(qubits)
        elif word in ("ENDDAGGER", "ENDCONTROL"):
            body, controls = stack.pop(), kinds.pop()
            if word == "ENDDAGGER":
                body = [(m.conj().T, t, c) for m, t, c in reversed(body)]
            else:
                body = [(m, t, c + controls) for m, t, c in body]
            stack[-1].extend(body)
        elif word == "MEASURE":
            measures.append((qubits[0], int(re.search(r"c\[(\d+)\]", line).group(1))))
        else:
            found = re.search(r"\(([^)]*)\)", line)
            angles = [float(a) for a in found.group(1).split(",")] if found else []
            stack[-1].extend(gate_ops(word, qubits, angles))
    return count, stack[0], measures


def simulate(count, steps):
    """State vector; bit q of the basis index is qubit q."""
    psi = np.zeros(2 ** count, dtype=complex)
    psi[0] = 1
    index = np.arange(2 ** count)
    for matrix, target, controls in steps:
        mask = 1 << target
        chosen = (index & mask) == 0
        for c in controls:
            chosen &= (index >> c) & 1 == 1
        i0 = index[chosen]
        i1 = i0 | mask
        a0, a1 = psi[i0].copy(), psi[i1].copy()
        psi[i0] = matrix[0, 0] * a0 + matrix[0, 1] * a1
        psi[i1] = matrix[1, 0] * a0 + matrix[1, 1] * a1
    return psi


def outcome_probabilities(text):
    """Measured-bit value (bit k = classical bit k) to probability, and the bit count."""
    count, steps, measures = parse_program(text)
    probabilities = np.abs(simulate(count, steps)) ** 2
    out = {}
    for i, p in enumerate(probabilities):
        value = sum(((i >> q) & 1) << c for q, c in measures)
        out[value] = out.get(value, 0.0) + float(p)
    return out, len(measures)


def result_text(text, style, form):
    probabilities, bits = outcome_probabilities(text)
    keys = {"0x": "0x%x", "0X": "0X%X", "bare": "%x"}[style]
    names = ("KEY", "VALUE") if form == "upper" else ("key", "value")
    result = {names[0]: [keys % v for v in sorted(probabilities)],
              names[1]: [probabilities[v] for v in sorted(probabilities)]}
    return json.dumps([result] if form == "array" else result), bits


# ---------------------------------------------------------------- protocol

def envelope(obj=None, success=True, message=""):
    return {"success": success, "message": message, "obj": obj if obj is not None else {}}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.serve()

    def do_GET(self):
        self.serve()

    def serve(self):
        length = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(length) if length else b""
        setting = scenario()
        self.requested = self.path
        base = setting.get("base_path", "")
        if base and self.path.startswith(base):
            self.path = self.path[len(base):]
        with lock:
            k = counts.get(self.path, 0)
            counts[self.path] = k + 1
        faults = setting.get("faults", {}).get(self.path, [])
        fault = faults[k] if k < len(faults) else "ok"
        entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                 "authorizations": len(self.headers.get_all("Authorization", [])),
                 "body": base64.b64encode(body).decode(), "fault": fault, "time": time.time()}
        if fault.startswith("timeout:"):
            log(entry)
            time.sleep(float(fault.split(":", 1)[1]))
            self.close_connection = True
            return
        if fault == "close":
            log(entry)
            self.close_connection = True
            return
        if fault.startswith("slow:"):
            time.sleep(float(fault.split(":", 1)[1]))
        try:
            reply, status = self.answer(setting, body, entry, fault)
        except Exception as error:  # a request the stand-in cannot read
            reply, status = envelope(success=False, message="bad request: %r" % error), 400
        log(entry)
        self.reply(reply, status, fault)

    def reply(self, data, status, fault):
        if not isinstance(data, bytes):
            data = (data if isinstance(data, str) else json.dumps(data)).encode()
        if fault == "half_json":
            data = data[: len(data) // 2]
        self.send_response(status)
        if fault.startswith("redirect:"):
            self.send_header("Location", fault.split(":", 1)[1])
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if fault == "truncated":
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(data)

    def answer(self, setting, body, entry, fault):
        if fault == "500":
            return "<html><body>Internal Server Error</body></html>", 500
        if fault == "malformed":
            return "<html>not json</html>", 200
        if fault.startswith("refuse:"):
            return envelope(success=False, message=fault.split(":", 1)[1]), 200
        if fault.startswith("redirect:"):
            return "", 302
        if fault == "unknown":
            return envelope(success=False, message="no such endpoint " + self.requested), 404
        expected = "ravo_auth=" + setting.get("api_key", "")
        authorization = self.headers.get("Authorization", "")
        if authorization not in (expected, expected + ";"):
            return envelope(success=False, message="unauthorized"), 200
        if self.path == MACHINE:
            return self.machine_time(setting)
        if self.path in (SUBMIT, SUBMIT_DA):
            return self.submit(body, entry)
        if self.path == STATUS:
            return self.status(setting, json.loads(body)["taskId"])
        return envelope(success=False, message="no such endpoint " + self.requested), 404

    def machine_time(self, setting):
        if "machine_reply" in setting:
            return setting["machine_reply"], 200
        amounts = setting.get("amounts", [["0", "3600"]])
        used, total = amounts[min(next(machine_calls), len(amounts) - 1)]
        return envelope({"userdAmount": used, "totalAmount": total}), 200

    def submit(self, body, entry):
        if self.path == SUBMIT_DA:
            task = json.loads(self.headers["configuration"])
            programs = json.loads(bz2.decompress(body))["QProg"]
        else:
            task = json.loads(body)
            programs = task["qprogArr"]
        entry["task"] = task
        entry["programs"] = programs
        task_id = "task-%d" % next(task_numbers)
        with lock:
            tasks[task_id] = programs
        return envelope({"taskId": task_id}), 200

    def status(self, setting, task_id):
        with lock:
            polls[task_id] = polls.get(task_id, 0) + 1
            seen = polls[task_id]
        if task_id not in tasks:
            return envelope(success=False, message="no task " + task_id), 200
        if seen <= setting.get("running_polls", 0):
            return envelope({"taskStatus": "2"}), 200
        status = setting.get("task_status", "3")
        if status != "3":
            obj = {"taskStatus": status}
            if "error_detail" in setting:
                obj["errorDetail"] = setting["error_detail"]
            return envelope(obj), 200
        texts, sizes = [], []
        for program in tasks[task_id]:
            text, bits = result_text(program, setting.get("key_style", "0x"), setting.get("result_form", "object"))
            texts.append(text)
            sizes.append(bits)
        if "first_result" in setting:
            texts[0] = json.dumps(setting["first_result"])
        sizes = sizes[: len(sizes) - setting.get("size_shortfall", 0)]
        return envelope({"taskStatus": "3", "measureQubitSize": sizes, "taskResult": texts}), 200


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def make_certificates(folder):
    """A throw-away authority and server certificate for the loopback address."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    # Signed by the same authority, for another host name only.
    openssl("req", *ec, "-keyout", "other.key", "-out", "other.csr", "-subj", "/CN=other.invalid")
    with open(os.path.join(folder, "other.ext"), "w") as f:
        f.write("subjectAltName=DNS:other.invalid\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "other.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "other.pem", "-days", "2", "-extfile", "other.ext")


def main():
    global scenario_path, log_path
    if sys.argv[1] == "--certs":
        make_certificates(sys.argv[2])
        return
    scenario_path, log_path = sys.argv[1], sys.argv[2]
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) > 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
