"""Puts a generated section into a document, between its markers <!-- NAME: begin --> and
<!-- NAME: end -->, or at its end the first time. The benchmark scripts share it."""
import re


def replace_section(path, name, section):
    doc = open(path).read()
    pattern = re.compile(rf"<!-- {re.escape(name)}: begin -->.*?<!-- {re.escape(name)}: end -->\n", re.S)
    if pattern.search(doc):
        doc = pattern.sub(lambda m: section, doc)
    else:
        doc = doc.rstrip("\n") + "\n\n" + section
    open(path, "w").write(doc)
