"""The PDF files the benchmarks make: objects numbered from 1 in the order
given (object 1 the catalog), a cross-reference table and a trailer."""


def pdf(path, objects):
    out, offsets = bytearray(b"%PDF-1.7\n"), []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    open(path, "wb").write(out)


def text_pages(path, pages):
    """A text PDF of `pages` A4 pages, 30 lines each of a name, a mobile
    number and an e-mail address in Helvetica: the black-out benchmarks'
    plain document."""
    def stream(data):
        return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for i in range(pages):
        lines = b" ".join(b"0 -16 Td (Line %d of page %d: Zhang San, 13812345678, zhangsan@example.com) Tj" % (k, i + 1)
                          for k in range(30))
        objects.append(stream(b"BT /F1 11 Tf 60 800 Td " + lines + b" ET"))
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % len(objects))
        kids.append(b"%d 0 R" % len(objects))
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
    pdf(path, objects)
