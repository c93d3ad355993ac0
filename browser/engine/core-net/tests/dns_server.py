"""A loopback DNS server for the CNAME chain tests.

Listens on UDP 127.0.0.1:P and 127.0.0.2:P (one ephemeral port P, printed on
the first line of standard output) and appends "ADDRESS QNAME ID" per query
received to the log file given as the only argument.

A query name reads "<behaviour>-<anything>.<records>.test":
  records   plain     no CNAME, one A record
            chain     Q -> b.chain.test -> c.chain.test, answered in the order
                      (b -> c, Q -> b)
            loop      Q -> b.loop.test -> Q
            ten       Q -> n1.ten.test -> ... -> n10.ten.test (ten aliases)
            cloak     Q -> edge.tracker-cloak.net
            upper     Q -> B.UPPER.TEST (letter case of the reply kept)
  behaviour of the server at 127.0.0.2 (127.0.0.1 always answers well):
            ok        answers well
            silent    never answers
            wrongid   answers with another identifier
            wrongidthenright  another identifier, then the right reply
            wrongq    answers another question with the right identifier
            cut       the reply cut in the middle of its answer section
            nocname   a well-formed reply without records
            otherport the right reply, but sent from another port
            cutall    both servers send cut replies
"""
import socket
import sys

from dnslib import A, CNAME, DNSRecord, QTYPE, RR


def records(qname):
    labels = qname.rstrip(".").split(".")
    kind = labels[1] if len(labels) > 2 else "plain"
    q = qname.rstrip(".")
    if kind == "chain":
        return [("b.chain.test", "c.chain.test"), (q, "b.chain.test")]
    if kind == "loop":
        return [(q, "b.loop.test"), ("b.loop.test", q)]
    if kind == "ten":
        pairs = [(q, "n1.ten.test")]
        pairs += [("n%d.ten.test" % i, "n%d.ten.test" % (i + 1)) for i in range(1, 10)]
        return pairs
    if kind == "cloak":
        return [(q, "edge.tracker-cloak.net")]
    if kind == "upper":
        return [(q, "B.UPPER.TEST")]
    return []


def answer(query, with_records=True):
    reply = query.reply()
    qname = str(query.q.qname)
    last = qname
    if with_records:
        for owner, target in records(qname):
            reply.add_answer(RR(owner, QTYPE.CNAME, rdata=CNAME(target), ttl=60))
            last = target
    reply.add_answer(RR(last, QTYPE.A, rdata=A("192.0.2.1"), ttl=60))
    return reply.pack()


def cut(packet):
    return packet[: 12 + (len(packet) - 12) * 2 // 3]


def respond(sock, data, peer, first_server, log):
    try:
        query = DNSRecord.parse(data)
    except Exception:
        return
    qname = str(query.q.qname).rstrip(".")
    log.write("%s %s %d\n" % (sock.getsockname()[0], qname, query.header.id))
    log.flush()
    behaviour = qname.split(".")[0].split("-")[0]
    if behaviour == "cutall":
        sock.sendto(cut(answer(query)), peer)
        return
    if not first_server or behaviour == "ok":
        sock.sendto(answer(query), peer)
        return
    if behaviour == "silent":
        return
    if behaviour in ("wrongid", "wrongidthenright"):
        wrong = DNSRecord.parse(answer(query))
        wrong.header.id = (query.header.id + 1) & 0xFFFF
        sock.sendto(wrong.pack(), peer)
        if behaviour == "wrongidthenright":
            sock.sendto(answer(query), peer)
        return
    if behaviour == "wrongq":
        other = DNSRecord.question("other.chain.test")
        other.header.id = query.header.id
        sock.sendto(answer(other), peer)
        return
    if behaviour == "cut":
        sock.sendto(cut(answer(query)), peer)
        return
    if behaviour == "otherport":
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        other.bind((sock.getsockname()[0], 0))
        other.sendto(answer(query), peer)
        other.close()
        return
    if behaviour == "nocname":
        sock.sendto(answer(query, with_records=False), peer)
        return
    sock.sendto(answer(query), peer)


def bind_pair():
    for _ in range(50):
        good = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        good.bind(("127.0.0.1", 0))
        port = good.getsockname()[1]
        first = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            first.bind(("127.0.0.2", port))
            return good, first, port
        except OSError:
            good.close()
            first.close()
    raise SystemExit("no free port pair")


def main():
    import select

    good, first, port = bind_pair()
    log = open(sys.argv[1], "a")
    print(port, flush=True)
    while True:
        ready, _, _ = select.select([good, first], [], [])
        for sock in ready:
            data, peer = sock.recvfrom(4096)
            respond(sock, data, peer, sock is first, log)


if __name__ == "__main__":
    main()
