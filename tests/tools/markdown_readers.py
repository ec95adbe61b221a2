#!/usr/bin/python3
"""Markdown readers that nobody here wrote read what mmconv writes.

    markdown_readers.py MMCONV MAKE_READER_DOCUMENTS SAMPLE...

The samples, 100 generated documents and a document of Markdown syntax
characters (make_reader_documents) are converted to Markdown and to text;
pandoc renders each as GFM to HTML (the syntax document as plain CommonMark
too), and:
  - the HTML has the characters of `mmconv -t text`, in order, blanks,
    tabs and line ends aside; its lines outside code blocks (line breaks,
    paragraphs and table rows, with runs of blanks and tabs as one space,
    as HTML itself has them) are lines of the text output, in order; and
    every code block is a run of lines of `mmconv -t layout`, the page as
    MultiMate shows it;
  - the syntax document comes back verbatim: its HTML has nothing but
    paragraphs and line breaks (no emphasis, list, heading, quote, code,
    link, rule, table or emoji by accident), and GFM's links of web
    addresses to themselves, which keep their text;
  - the letter's bold, underline, superscript and subscript, the amounts
    as a table and the page break come through as HTML elements.
Exit status 77 (skipped) when pandoc is missing.
"""
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []

BLOCKS = {"p", "br", "tr", "table", "pre", "hr", "h1", "h2", "h3", "h4", "h5", "h6", "li", "ul", "ol",
          "blockquote", "div", "thead", "tbody"}


class TextOf(html.parser.HTMLParser):
    """The text of an HTML fragment as a browser lays it out: a line per
    block and line break, a tab between cells, a line end elsewhere than
    in <pre> a space. Links are kept as (text, address)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.tags = set()
        self.pre = 0
        self.pre_blocks = []  # the text of each <pre>
        self.everything = []  # all the text, in order
        self.links = []
        self.link = None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        if tag in BLOCKS:
            self.text.append("\n")
        elif tag in ("td", "th"):
            self.text.append("\t")
        elif tag == "a":
            self.link = [dict(attrs).get("href", ""), ""]
        if tag == "pre":
            self.pre += 1
            self.pre_blocks.append("")

    def handle_endtag(self, tag):
        if tag in BLOCKS:
            self.text.append("\n")
        elif tag == "a" and self.link is not None:
            self.links.append(tuple(self.link))
            self.link = None
        self.pre -= tag == "pre"

    def handle_data(self, data):
        self.everything.append(data)
        if self.pre:
            self.pre_blocks[-1] += data
        else:
            self.text.append(data.replace("\n", " "))
        if self.link is not None:
            self.link[1] += data


def lines_of(text):
    out = []
    for line in text.split("\n"):
        line = re.sub(r"[ \t]+", " ", line).strip(" ")
        if line:
            out.append(line)
    return out


def characters(text):
    return re.sub(r"[ \t\n]+", "", text)


def is_subsequence(part, whole):
    it = iter(whole)
    return all(any(line == other for other in it) for line in part)


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def render(path, dialect):
    return subprocess.run(["pandoc", "-f", dialect, "-t", "html", path], capture_output=True, text=True,
                          check=True).stdout


def main():
    mmconv, make_reader_documents, samples = sys.argv[1], sys.argv[2], sys.argv[3:]
    if shutil.which("pandoc") is None:
        print("SKIPPED: pandoc not found (Debian package pandoc)")
        return 77
    work = tempfile.mkdtemp()
    try:
        subprocess.run([make_reader_documents, os.path.join(work, "gen"), "100"], check=True)
        generated = sorted(os.path.join(work, "gen", n) for n in os.listdir(os.path.join(work, "gen")))
        inputs = list(samples) + generated
        names = [os.path.splitext(os.path.basename(p))[0] for p in inputs]
        for fmt, folder in (("md", "md"), ("text", "text"), ("layout", "layout")):
            subprocess.run([mmconv, "-t", fmt, "--outdir", os.path.join(work, folder)] + inputs, check=True)
        rendered = {}
        for n in names:
            md = os.path.join(work, "md", n + ".md")
            with open(os.path.join(work, "text", n + ".txt"), encoding="utf-8") as f:
                text = f.read()
            with open(os.path.join(work, "layout", n + ".prn"), encoding="utf-8") as f:
                layout = [line.rstrip(" ") for line in f.read().replace("\f", "\n").split("\n")]
            # Plain CommonMark has no tables: it reads the syntax document.
            for dialect in ("gfm", "commonmark") if n == "syntax" else ("gfm",):
                page = render(md, dialect)
                rendered[(n, dialect)] = page
                parser = TextOf()
                parser.feed(page)
                parser.close()
                flow = "".join(parser.text)
                if characters("".join(parser.everything)) != characters(text):
                    fail("%s.md rendered by pandoc -f %s has other characters than mmconv -t text" % (n, dialect))
                if not is_subsequence(lines_of(flow), lines_of(text)):
                    extra = [line for line in lines_of(flow) if line not in lines_of(text)][:3]
                    fail("%s.md rendered by pandoc -f %s has lines that mmconv -t text has not: %r"
                         % (n, dialect, extra))
                for block in parser.pre_blocks:
                    lines = [line.rstrip(" ") for line in block.rstrip("\n").split("\n")]
                    if not any(layout[k:k + len(lines)] == lines for k in range(len(layout))):
                        fail("%s.md rendered by pandoc -f %s: a code block that is not the page's layout:\n%s"
                             % (n, dialect, block))
                # A web address stays one: GFM shows it as a link to itself.
                if n == "syntax" and not parser.tags <= {"p", "br", "a"}:
                    fail("syntax.md rendered by pandoc -f %s has %s" % (dialect, sorted(parser.tags - {"p", "br"})))
                for address, words in parser.links:
                    if address != words:
                        fail("%s.md rendered by pandoc -f %s links %r to %r" % (n, dialect, words, address))

        if "letter" in names:
            page = rendered[("letter", "gfm")]
            for piece in ("<strong>very good</strong>", "<u>checked</u>", "25<sup>th</sup>", "H<sub>2</sub>O",
                          "<td>Paper</td>", "<td style=\"text-align: right;\">12.50</td>", "<hr />"):
                if piece not in page:
                    fail("letter.md rendered by pandoc -f gfm: no %r in\n%s" % (piece, page))
        if failures:
            return 1
        print("Markdown rendered by pandoc (gfm, commonmark) with the text of mmconv -t text: %d documents"
              % len(names))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
