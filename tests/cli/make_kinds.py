#!/usr/bin/env python3
"""Writes small files of well-known kinds into the folder given, made on the spot."""
import bz2, gzip, io, lzma, os, random, sqlite3, struct, sys, tarfile, zipfile, zlib

folder = sys.argv[1]
seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
rng = random.Random(seed)
words = ("Über die Brücke ging der Bär mit großen Schritten und sah die Straße, "
         "wo Kinder spielten; Äpfel lagen im Gras, öfter als man glaubt.").split()
lines = []
for _ in range(120):
    lines.append(" ".join(rng.choice(words) for _ in range(rng.randint(5, 14))))
text = "\n".join(lines) + "\n"

def put(name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

put("text.txt", text.encode("utf-8"))

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
w = h = 48
rows = b"".join(b"\0" + bytes(v for x in range(w) for v in (x * 5, y * 5, (x * y) & 255))
                for y in range(h))
put("picture.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

with zipfile.ZipFile(os.path.join(folder, "archive.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("brief.txt", text)
    z.writestr("zahlen.txt", "\n".join(str(rng.random()) for _ in range(200)))

put("text.gz", gzip.compress(text.encode("utf-8")))

objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>"]
stream = b"BT /F1 12 Tf 72 760 Td (" + lines[0].encode("latin-1", "replace") + b") Tj ET"
objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
pdf = b"%PDF-1.4\n"
offsets = []
for i, body in enumerate(objects, 1):
    offsets.append(len(pdf))
    pdf += b"%d 0 obj\n" % i + body + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
pdf += b"".join(b"%010d 00000 n \n" % o for o in offsets)
pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
put("document.pdf", pdf)

put("text.bz2", bz2.compress(text.encode("utf-8")))
put("text.xz", lzma.compress(text.encode("utf-8")))

# A tar archive says what it is only at byte 257.
archive = io.BytesIO()
with tarfile.open(fileobj=archive, mode="w") as t:
    member = tarfile.TarInfo("brief.txt")
    member.size = len(text.encode("utf-8"))
    t.addfile(member, io.BytesIO(text.encode("utf-8")))
put("archive.tar", archive.getvalue())

database = os.path.join(folder, "database.sqlite")
if os.path.exists(database):
    os.remove(database)
with sqlite3.connect(database) as connection:
    connection.execute("CREATE TABLE zeilen (nummer INTEGER, text TEXT)")
    connection.executemany("INSERT INTO zeilen VALUES (?, ?)", enumerate(lines))
connection.close()

# A kind that libmagic knows beyond the widely used ones: a Windows bitmap in stripes of two
# colours (no text, whatever the depth).
w = h = 40
pixels = b"".join((b"\x10\x80\xf0" if y % 8 < 4 else b"\x05\x9a\x33") * w for y in range(h))
put("picture.bmp", b"BM" + struct.pack("<IHHIIiiHHIIiiII", 54 + len(pixels), 0, 0, 54, 40, w, h, 1,
                                       24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)
