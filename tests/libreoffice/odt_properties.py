#!/usr/bin/python3
"""Compares the formatting of two OpenDocument text packages.

Usage: odt_properties.py EXPECTED.odt ACTUAL.odt

Either document may also be a flat one (.fodt), which holds both parts.

Each document becomes a list of paragraphs, each with its paragraph
properties and its text as runs of equal character properties, every style
resolved through its parents and the defaults of its family. Values are
compared as what they mean, not as they are written: lengths in twips,
"start" and "left" alike, an underline by its kind, a property left out the
same as its default. The page layout is compared the same way. Exit status
0 when both agree, 1 with the differences listed, 2 for a usage error.
"""
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
}


def q(name):
    prefix, local = name.split(":")
    return "{%s}%s" % (NS[prefix], local)


UNITS_TO_TWIPS = {"in": 1440.0, "cm": 1440.0 / 2.54, "mm": 144.0 / 2.54, "pt": 20.0, "pc": 240.0}


def twips(value):
    m = re.fullmatch(r"(-?[0-9.]+)(in|cm|mm|pt|pc)", value.strip())
    if not m:
        return value
    return round(float(m.group(1)) * UNITS_TO_TWIPS[m.group(2)])


def percent(value):
    m = re.fullmatch(r"(-?[0-9.]+)%", value.strip())
    return round(float(m.group(1)), 1) if m else twips(value)


PARAGRAPH = ["fo:margin-left", "fo:margin-right", "fo:text-indent", "fo:text-align",
             "fo:line-height", "fo:break-before", "tab-stops"]
CHARACTER = ["style:font-name", "fo:font-size", "fo:font-weight", "underline", "line-through",
             "style:text-position", "fo:text-shadow", "character-style"]
PAGE = ["fo:page-width", "fo:page-height", "fo:margin-left", "fo:margin-right",
        "fo:margin-top", "fo:margin-bottom"]

# What a property left out means.
DEFAULTS = {
    "fo:margin-left": 0, "fo:margin-right": 0, "fo:text-indent": 0, "fo:text-align": "left",
    "fo:line-height": 100.0, "fo:break-before": "auto", "tab-stops": (),
    "fo:font-weight": "normal", "underline": "none", "line-through": "none",
    "style:text-position": "0% 100%", "fo:text-shadow": "none", "character-style": None,
}


def normal_paragraph(props):
    out = {}
    for key in PARAGRAPH:
        value = props.get(key, DEFAULTS[key])
        if key in ("fo:margin-left", "fo:margin-right", "fo:text-indent") and isinstance(value, str):
            value = twips(value)
        elif key == "fo:text-align":
            value = {"start": "left", "end": "right", "justify": "justify"}.get(value, value)
        elif key == "fo:line-height" and isinstance(value, str):
            value = percent(value) if value != "normal" else 100.0
        out[key] = value
    return out


def normal_character(props):
    out = {}
    for key in CHARACTER:
        value = props.get(key, DEFAULTS.get(key))
        if key == "fo:font-size" and isinstance(value, str):
            value = twips(value) / 20.0 if twips(value) != value else value
        elif key == "fo:font-weight" and value in ("400",):
            value = "normal"
        elif key == "fo:font-weight" and value == "700":
            value = "bold"
        elif key == "style:text-position" and isinstance(value, str):
            parts = value.split()
            shift = {"super": "33%", "sub": "-33%"}.get(parts[0], parts[0])
            value = "%s %s" % (shift, parts[1] if len(parts) > 1 else "100%")
            if shift in ("0%", "0"):
                value = DEFAULTS[key]
        elif key == "fo:text-shadow":
            value = "none" if value in (None, "none") else "shadow"
        out[key] = value
    return out


def line_kind(props, prefix):
    style = props.get("style:text-%s-style" % prefix, "none")
    kind = props.get("style:text-%s-type" % prefix, "single" if style != "none" else "none")
    if style == "none" or kind == "none":
        return "none"
    return kind


class Document:
    def __init__(self, path):
        if zipfile.is_zipfile(path):
            with zipfile.ZipFile(path) as package:
                self.content = ET.fromstring(package.read("content.xml"))
                self.styles_xml = ET.fromstring(package.read("styles.xml"))
        else:
            self.content = self.styles_xml = ET.parse(path).getroot()
        self.styles = {}
        # The styles a user sees by name: those of office:styles.
        self.named = {id(style) for styles in self.styles_xml.iter(q("office:styles"))
                      for style in styles.iter(q("style:style"))}
        self.defaults = {}
        self.layouts = {}
        for root in (self.styles_xml, self.content):
            for style in root.iter(q("style:style")):
                self.styles[(style.get(q("style:family")), style.get(q("style:name")))] = style
            for style in root.iter(q("style:default-style")):
                self.defaults[style.get(q("style:family"))] = style
            for layout in root.iter(q("style:page-layout")):
                self.layouts[layout.get(q("style:name"))] = layout

    @staticmethod
    def own_properties(style):
        props = {}
        for kind in ("paragraph", "text"):
            element = style.find(q("style:%s-properties" % kind))
            if element is None:
                continue
            for key, value in element.attrib.items():
                for prefix, uri in NS.items():
                    key = key.replace("{%s}" % uri, prefix + ":")
                props[key] = value
            stops = element.find(q("style:tab-stops"))
            if kind == "paragraph" and stops is not None:
                props["tab-stops"] = tuple(
                    (twips(s.get(q("style:position"))), s.get(q("style:type"), "left"),
                     s.get(q("style:char"), "")) for s in stops.findall(q("style:tab-stop")))
        if "style:text-underline-style" in props or "style:text-underline-type" in props:
            props["underline"] = line_kind(props, "underline")
        if "style:text-line-through-style" in props or "style:text-line-through-type" in props:
            props["line-through"] = line_kind(props, "line-through")
        return props

    def chain(self, family, name):
        """The style and its parents, the outermost first."""
        styles = []
        while name and (family, name) in self.styles and len(styles) < 32:
            style = self.styles[(family, name)]
            styles.insert(0, style)
            name = style.get(q("style:parent-style-name"))
        return styles

    def properties(self, family, name):
        props = {}
        if family in self.defaults:
            props.update(self.own_properties(self.defaults[family]))
        for style in self.chain(family, name):
            props.update(self.own_properties(style))
            if family == "text" and id(style) in self.named:
                props["character-style"] = style.get(q("style:display-name"),
                                                     style.get(q("style:name")).replace("_20_", " "))
        return props

    def paragraphs(self):
        body = self.content.find(".//" + q("office:text"))
        result = []
        for para in body.iter():
            if para.tag not in (q("text:p"), q("text:h")):
                continue
            style = para.get(q("text:style-name"))
            props = self.properties("paragraph", style)
            chars = []
            self.collect(para, props, chars)
            runs = []
            for ch, cprops in chars:
                if runs and runs[-1][1] == cprops:
                    runs[-1][0] += ch
                else:
                    runs.append([ch, cprops])
            result.append((normal_paragraph(props), [(t, c) for t, c in runs]))
        return result

    def collect(self, element, props, chars):
        def add(text):
            normal = normal_character(props)
            for ch in text:
                chars.append((ch, normal))
        if element.text:
            add(element.text)
        for child in element:
            if child.tag == q("text:span"):
                inner = dict(props)
                inner.update(self.properties("text", child.get(q("text:style-name"))))
                self.collect(child, inner, chars)
            elif child.tag == q("text:s"):
                add(" " * int(child.get(q("text:c"), "1")))
            elif child.tag == q("text:tab"):
                add("\t")
            elif child.tag == q("text:line-break"):
                add("\n")
            if child.tail:
                add(child.tail)

    def page(self):
        master = self.styles_xml.find(".//" + q("style:master-page"))
        layout = self.layouts.get(master.get(q("style:page-layout-name"))) if master is not None else None
        props = layout.find(q("style:page-layout-properties")).attrib if layout is not None else {}
        return {key: twips(props.get(q(key), "0in")) for key in PAGE}


def describe(paragraph):
    props, runs = paragraph
    lines = ["  paragraph %s" % props]
    for text, cprops in runs:
        lines.append("    %r %s" % (text, cprops))
    return "\n".join(lines)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    expected, actual = Document(argv[1]), Document(argv[2])
    problems = []
    if expected.page() != actual.page():
        problems.append("page layout: expected %s, got %s" % (expected.page(), actual.page()))
    ours, theirs = expected.paragraphs(), actual.paragraphs()
    if not ours:
        problems.append("%s holds no paragraphs" % argv[1])
    if len(ours) != len(theirs):
        problems.append("expected %d paragraphs, got %d" % (len(ours), len(theirs)))
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            problems.append("paragraph %d differs:\n expected\n%s\n got\n%s" % (i + 1, describe(a), describe(b)))
    for problem in problems[:12]:
        print(problem)
    if problems:
        return 1
    runs = sum(len(r) for _, r in ours)
    print("the same formatting: page layout, %d paragraphs, %d runs" % (len(ours), runs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
