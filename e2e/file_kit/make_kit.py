#!/usr/bin/env python3
"""Writes the file kit: realistic Word, Excel, PowerPoint, PDF, scanned and
plain-text files full of made-up personal data, and kit.json, which lists
every file with the identifiers written into it.

    make_kit.py OUT_DIR

Office packages are written from their XML; the 97-2003 files, the
presentations and the text PDFs come from LibreOffice, the scans from
pdftoppm pictures of LibreOffice PDFs at 150 dpi. One PDF is written by
hand with the non-embedded STSong-Light font and the UniGB-UCS2-H CMap.
Every value comes from a fixed seed, so the kit is the same on every run.
Needs soffice, pdftoppm and ImageMagick's convert.
"""
import concurrent.futures
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from datetime import date, timedelta
from xml.sax.saxutils import escape

R = random.Random(20261215)

# ---- made-up identities ------------------------------------------------------

SURNAMES = '王李张刘陈杨黄赵周吴徐孙马朱胡郭何林罗高梁宋郑谢韩唐冯于董萧程曹袁邓许傅沈曾彭吕'
GIVEN = ['建国', '秀英', '志强', '海燕', '伟', '静', '丽娟', '明', '晓东', '红梅', '子涵', '浩然',
         '雨婷', '俊杰', '佳怡', '文博', '思远', '桂兰', '国华', '立新', '春花', '永刚', '晨曦']
AREAS = ['110105', '110108', '310104', '310115', '440305', '440106', '330106', '320102',
         '510107', '420106', '370202', '120101']
DOMAINS = ['qq.com', '163.com', '126.com', 'sina.com', 'outlook.com', 'foxmail.com', 'sohu.com']
MOBILE_PREFIXES = ['138', '139', '135', '136', '150', '151', '158', '159', '186', '187', '188',
                   '177', '199', '133', '153', '180', '181', '189', '182', '137']
PINYIN = ['wang', 'li', 'zhang', 'liu', 'chen', 'yang', 'huang', 'zhao', 'zhou', 'wu', 'xu', 'sun',
          'ma', 'zhu', 'hu', 'guo', 'he', 'lin', 'luo', 'gao']
STREETS = ['朝阳区建国路', '海淀区中关村大街', '浦东新区世纪大道', '天河区天河路', '南山区科技园南路',
           '西湖区文三路', '鼓楼区中山路', '武侯区人民南路']
CITIES = ['北京市', '北京市', '上海市', '广州市', '深圳市', '杭州市', '南京市', '成都市']


def name():
    return R.choice(SURNAMES) + R.choice(GIVEN)


def mobile():
    return R.choice(MOBILE_PREFIXES) + ''.join(R.choice('0123456789') for _ in range(8))


def id_number():
    born = date(1960, 1, 1) + timedelta(days=R.randrange(0, 40 * 365))
    body = R.choice(AREAS) + born.strftime('%Y%m%d') + '%03d' % R.randrange(1, 999)
    weights = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]
    total = sum(int(c) * w for c, w in zip(body, weights))
    return body + '10X98765432'[total % 11]


def luhn_complete(digits):
    total = 0
    for i, c in enumerate(reversed(digits)):
        d = int(c)
        if i % 2 == 0:
            d *= 2
            if d > 9:
                d -= 9
        total += d
    return digits + str((10 - total % 10) % 10)


def bank_card():
    prefix, length = R.choice([('622202', 19), ('621700', 19), ('622848', 19), ('622588', 16),
                               ('621483', 16), ('622700', 19)])
    body = prefix + ''.join(R.choice('0123456789') for _ in range(length - len(prefix) - 1))
    return luhn_complete(body)


def email():
    user = R.choice(PINYIN) + R.choice(['', '.', '_']) + R.choice(PINYIN) + str(R.randrange(1, 999))
    return user + '@' + R.choice(DOMAINS)


def landline():
    area, first = R.choice([('010', '6'), ('021', '5'), ('020', '8'), ('0755', '8'), ('0571', '8')])
    return area + '-' + first + ''.join(R.choice('0123456789') for _ in range(7))


def address():
    i = R.randrange(len(STREETS))
    return CITIES[i] + STREETS[i] + str(R.randrange(1, 300)) + '号'


def fullwidth(text):
    return ''.join(chr(ord(c) + 0xFEE0) if '!' <= c <= '~' else c for c in text)


class Person:
    def __init__(self):
        self.name = name()
        self.mobile = mobile()
        self.id = id_number()
        self.card = bank_card()
        self.email = email()
        self.landline = landline()
        self.address = address()


# ---- Word --------------------------------------------------------------------

W_NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'


def core_props(author):
    return (XML_HEAD + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/'
            'metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" '
            'xmlns:dcterms="http://purl.org/dc/terms/" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            '<dc:creator>%s</dc:creator><cp:lastModifiedBy>%s</cp:lastModifiedBy>'
            '<dcterms:created xsi:type="dcterms:W3CDTF">2024-03-01T09:00:00Z</dcterms:created>'
            '</cp:coreProperties>' % (escape(author), escape(author)))


def w_runs(runs):
    """A paragraph's runs: a list of texts, each its own run; '\\n' is a line break."""
    out = ''
    for text in runs:
        parts = text.split('\n')
        for i, part in enumerate(parts):
            if i:
                out += '<w:r><w:br/></w:r>'
            if part:
                out += '<w:r><w:t xml:space="preserve">%s</w:t></w:r>' % escape(part)
    return out


def w_paragraph(item):
    if isinstance(item, str):
        item = [item]
    return '<w:p>%s</w:p>' % w_runs(item)


def w_table(rows):
    out = '<w:tbl><w:tblPr><w:tblW w:w="5000" w:type="pct"/><w:tblBorders>'
    for side in ('top', 'left', 'bottom', 'right', 'insideH', 'insideV'):
        out += '<w:%s w:val="single" w:sz="4" w:space="0" w:color="000000"/>' % side
    out += '</w:tblBorders></w:tblPr>'
    for row in rows:
        out += '<w:tr>'
        for cell in row:
            out += '<w:tc><w:tcPr><w:tcW w:w="0" w:type="auto"/></w:tcPr>%s</w:tc>' % w_paragraph(cell)
        out += '</w:tr>'
    return out + '</w:tbl>'


def docx(path, body, author, header=None, footer=None, font_size=None):
    """body: list of str / list-of-runs paragraphs and ('table', rows) items."""
    xml = ''
    for item in body:
        if isinstance(item, tuple) and item[0] == 'table':
            xml += w_table(item[1])
        else:
            xml += w_paragraph(item)
    sect = '<w:sectPr>'
    rels = ''
    types = ''
    parts = {}
    for kind, content, rid in (('header', header, 'rId10'), ('footer', footer, 'rId11')):
        if content is None:
            continue
        sect += '<w:%sReference w:type="default" r:id="%s"/>' % (kind, rid)
        rels += '<Relationship Id="%s" Type="%s%s" Target="%s1.xml"/>' % (rid, REL, kind, kind)
        types += ('<Override PartName="/word/%s1.xml" ContentType="application/vnd.openxmlformats-'
                  'officedocument.wordprocessingml.%s+xml"/>' % (kind, kind))
        tag = 'hdr' if kind == 'header' else 'ftr'
        parts['word/%s1.xml' % kind] = (XML_HEAD + '<w:%s %s>%s</w:%s>' % (
            tag, W_NS, ''.join(w_paragraph(p) for p in content), tag))
    sect += ('<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" '
             'w:left="1440" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>')
    size = ''
    if font_size:
        size = '<w:sz w:val="%d"/><w:szCs w:val="%d"/>' % (font_size * 2, font_size * 2)
    styles = (XML_HEAD + '<w:styles %s><w:docDefaults><w:rPrDefault><w:rPr>'
              '<w:rFonts w:ascii="Liberation Serif" w:hAnsi="Liberation Serif" '
              'w:eastAsia="Noto Serif CJK SC"/>%s</w:rPr></w:rPrDefault></w:docDefaults></w:styles>'
              % (W_NS, size))
    files = {
        '[Content_Types].xml': XML_HEAD +
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-'
        'officedocument.wordprocessingml.document.main+xml"/>'
        '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-'
        'officedocument.wordprocessingml.styles+xml"/>'
        '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-'
        'package.core-properties+xml"/>' + types + '</Types>',
        '_rels/.rels': XML_HEAD +
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%sofficeDocument" Target="word/document.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/'
        'metadata/core-properties" Target="docProps/core.xml"/></Relationships>' % REL,
        'word/_rels/document.xml.rels': XML_HEAD +
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%sstyles" Target="styles.xml"/>%s</Relationships>' % (REL, rels),
        'word/document.xml': XML_HEAD + '<w:document %s><w:body>%s%s</w:body></w:document>' % (
            W_NS, xml, sect),
        'word/styles.xml': styles,
        'docProps/core.xml': core_props(author),
    }
    files.update(parts)
    write_zip(path, files)


def write_zip(path, files):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text)


# ---- Excel -------------------------------------------------------------------


class Num:
    """A number cell, written exactly as given."""

    def __init__(self, raw, formula=None):
        self.raw = raw
        self.formula = formula


def col_name(i):
    s = ''
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        s = chr(65 + r) + s
    return s


def pivot_cache(sheet_name, rows, refreshed_by):
    """A pivot cache over a sheet's text columns, as spreadsheet programs keep
    one beside a pivot table: its strings copy the cells, and it names who
    refreshed it last."""
    fields = ''
    for c, head in enumerate(rows[0]):
        items = ''.join('<s v="%s"/>' % escape(r[c] if isinstance(r[c], str) else r[c][1],
                                               {'"': '&quot;'})
                        for r in rows[1:] if not isinstance(r[c], Num))
        fields += '<cacheField name="%s" numFmtId="0"><sharedItems>%s</sharedItems></cacheField>' % (
            escape(head), items)
    return (XML_HEAD + '<pivotCacheDefinition xmlns="http://schemas.openxmlformats.org/spreadsheetml/'
            '2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
            'saveData="0" refreshedBy="%s" refreshedDate="45400.5" createdVersion="6" '
            'refreshedVersion="6" minRefreshableVersion="3" recordCount="%d"><cacheSource '
            'type="worksheet"><worksheetSource ref="A1:%s%d" sheet="%s"/></cacheSource>'
            '<cacheFields count="%d">%s</cacheFields></pivotCacheDefinition>' % (
                escape(refreshed_by), len(rows) - 1, col_name(len(rows[0]) - 1), len(rows),
                escape(sheet_name), len(rows[0]), fields))


def xlsx(path, sheets, author, tables=(), pivot=None):
    """sheets: [(name, rows)]; a row holds str (shared), ('inline', str) or Num.
    tables: [(sheet index, ref, [column names])]; pivot: (sheet index, who
    refreshed it)."""
    ns = ('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
          'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
    ct = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'
    shared = []
    index = {}
    files = {}
    types = ''
    wb_sheets = ''
    wb_rels = ''
    for n, (sheet_name, rows) in enumerate(sheets, 1):
        xml = '<sheetData>'
        for r, row in enumerate(rows, 1):
            xml += '<row r="%d">' % r
            for c, v in enumerate(row):
                ref = '%s%d' % (col_name(c), r)
                if v is None:
                    continue
                if isinstance(v, Num):
                    f = '<f>%s</f>' % escape(v.formula) if v.formula else ''
                    xml += '<c r="%s">%s<v>%s</v></c>' % (ref, f, v.raw)
                elif isinstance(v, tuple):
                    xml += '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, escape(v[1]))
                else:
                    if v not in index:
                        index[v] = len(shared)
                        shared.append(v)
                    xml += '<c r="%s" t="s"><v>%d</v></c>' % (ref, index[v])
            xml += '</row>'
        xml += '</sheetData>'
        sheet_tables = [t for t in tables if t[0] == n - 1]
        if sheet_tables:
            xml += '<tableParts count="%d">' % len(sheet_tables)
            srels = ''
            for k, t in enumerate(sheet_tables, 1):
                tid = tables.index(t) + 1
                xml += '<tablePart r:id="rId%d"/>' % k
                srels += '<Relationship Id="rId%d" Type="%stable" Target="../tables/table%d.xml"/>' % (
                    k, REL, tid)
                cols = ''.join('<tableColumn id="%d" name="%s"/>' % (i + 1, escape(cn))
                               for i, cn in enumerate(t[2]))
                files['xl/tables/table%d.xml' % tid] = (
                    XML_HEAD + '<table %s id="%d" name="表%d" displayName="表%d" ref="%s" '
                    'totalsRowShown="0"><autoFilter ref="%s"/><tableColumns count="%d">%s</tableColumns>'
                    '<tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/></table>'
                    % (ns, tid, tid, tid, t[1], t[1], len(t[2]), cols))
                types += '<Override PartName="/xl/tables/table%d.xml" ContentType="%stable+xml"/>' % (
                    tid, ct)
            xml += '</tableParts>'
            files['xl/worksheets/_rels/sheet%d.xml.rels' % n] = (
                XML_HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                'relationships">%s</Relationships>' % srels)
        files['xl/worksheets/sheet%d.xml' % n] = XML_HEAD + '<worksheet %s>%s</worksheet>' % (ns, xml)
        types += '<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="%sworksheet+xml"/>' % (
            n, ct)
        wb_sheets += '<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (escape(sheet_name), n, n)
        wb_rels += '<Relationship Id="rId%d" Type="%sworksheet" Target="worksheets/sheet%d.xml"/>' % (
            n, REL, n)
    wb_rels += '<Relationship Id="rId100" Type="%ssharedStrings" Target="sharedStrings.xml"/>' % REL
    files['xl/sharedStrings.xml'] = XML_HEAD + '<sst %s count="%d" uniqueCount="%d">%s</sst>' % (
        ns, len(shared), len(shared), ''.join('<si><t xml:space="preserve">%s</t></si>' % escape(s)
                                              for s in shared))
    caches = ''
    if pivot:
        sheet_name, rows = sheets[pivot[0]]
        files['xl/pivotCache/pivotCacheDefinition1.xml'] = pivot_cache(sheet_name, rows, pivot[1])
        types += ('<Override PartName="/xl/pivotCache/pivotCacheDefinition1.xml" '
                  'ContentType="%spivotCacheDefinition+xml"/>' % ct)
        wb_rels += ('<Relationship Id="rId101" Type="%spivotCacheDefinition" '
                    'Target="pivotCache/pivotCacheDefinition1.xml"/>' % REL)
        caches = '<pivotCaches><pivotCache cacheId="1" r:id="rId101"/></pivotCaches>'
    files['xl/workbook.xml'] = XML_HEAD + '<workbook %s><sheets>%s</sheets>%s</workbook>' % (
        ns, wb_sheets, caches)
    files['xl/_rels/workbook.xml.rels'] = (
        XML_HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
        'relationships">%s</Relationships>' % wb_rels)
    files['docProps/core.xml'] = core_props(author)
    files['_rels/.rels'] = (
        XML_HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%sofficeDocument" Target="xl/workbook.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/'
        'metadata/core-properties" Target="docProps/core.xml"/></Relationships>' % REL)
    files['[Content_Types].xml'] = (
        XML_HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" ContentType="%ssharedStrings+xml"/>'
        '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.'
        'core-properties+xml"/>%s</Types>' % (ct, ct, types))
    write_zip(path, dict(sorted(files.items(), key=lambda kv: kv[0] != '[Content_Types].xml')))


# ---- presentations (flat ODF, made into .pptx by LibreOffice) ----------------


def fodp(path, slides):
    """slides: list of (title, [lines], optional table rows)."""
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"')
    pages = ''
    for n, (title, lines, rows) in enumerate(slides, 1):
        pages += '<draw:page draw:name="p%d" draw:master-page-name="M">' % n
        pages += ('<draw:frame svg:x="1.5cm" svg:y="1cm" svg:width="25cm" svg:height="2.5cm">'
                  '<draw:text-box><text:p text:style-name="T">%s</text:p></draw:text-box></draw:frame>'
                  % escape(title))
        body = ''.join('<text:p text:style-name="B">%s</text:p>' % escape(l) for l in lines)
        pages += ('<draw:frame svg:x="1.5cm" svg:y="4cm" svg:width="25cm" svg:height="6cm">'
                  '<draw:text-box>%s</draw:text-box></draw:frame>' % body)
        if rows:
            cells = ''
            for row in rows:
                cells += '<table:table-row>' + ''.join(
                    '<table:table-cell><text:p text:style-name="B">%s</text:p></table:table-cell>'
                    % escape(c) for c in row) + '</table:table-row>'
            pages += ('<draw:frame svg:x="1.5cm" svg:y="10.5cm" svg:width="25cm" svg:height="6cm">'
                      '<table:table><table:table-column table:number-columns-repeated="%d"/>%s'
                      '</table:table></draw:frame>' % (len(rows[0]), cells))
        pages += '</draw:page>'
    text = ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.presentation">'
            '<office:styles/><office:automatic-styles>'
            '<style:page-layout style:name="PL"><style:page-layout-properties fo:page-width="28cm" '
            'fo:page-height="21cm" style:print-orientation="landscape"/></style:page-layout>'
            '<style:style style:name="T" style:family="paragraph"><style:text-properties '
            'fo:font-size="26pt" style:font-name-asian="Noto Sans CJK SC"/></style:style>'
            '<style:style style:name="B" style:family="paragraph"><style:text-properties '
            'fo:font-size="16pt" style:font-name-asian="Noto Sans CJK SC"/></style:style>'
            '</office:automatic-styles><office:master-styles><style:master-page style:name="M" '
            'style:page-layout-name="PL"/></office:master-styles>'
            '<office:body><office:presentation>%s</office:presentation></office:body></office:document>'
            % (ns, pages))
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


# ---- PDF written by hand: STSong-Light with UniGB-UCS2-H ----------------------


def ucs2_pdf(path, lines):
    def hexs(text):
        return ''.join('%04X' % ord(c) for c in text)

    content = 'BT /F1 12 Tf 16 TL 60 780 Td\n'
    for line in lines:
        content += '<%s> Tj T*\n' % hexs(line)
    content += 'ET'
    objects = [
        '<< /Type /Catalog /Pages 2 0 R >>',
        '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] '
        '/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
        '<< /Length %d >>\nstream\n%s\nendstream' % (len(content.encode()), content),
        '<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H '
        '/DescendantFonts [6 0 R] >>',
        '<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo '
        '<< /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> /FontDescriptor 7 0 R /DW 1000 '
        '/W [1 95 500 814 939 500 7712 7716 500 22355 [1000 500 500 1000]] >>',
        '<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [-25 -254 1000 880] '
        '/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>',
    ]
    write_pdf(path, [o.encode('latin-1') for o in objects])


def write_pdf(path, objects):
    out = bytearray(b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n')
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % i + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for off in offsets:
        out += b'%010d 00000 n \n' % off
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    with open(path, 'wb') as f:
        f.write(out)


def jpeg_pdf(path, jpeg, width, height, dpi):
    w = width * 72.0 / dpi
    h = height * 72.0 / dpi
    content = b'q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q' % (w, h)
    objects = [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] '
        b'/Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>' % (w, h),
        b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream',
        b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray '
        b'/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n' % (width, height, len(jpeg))
        + jpeg + b'\nendstream',
    ]
    write_pdf(path, objects)


# ---- the kit -------------------------------------------------------------------


class Kit:
    def __init__(self, out):
        self.out = out
        self.files = []  # {"file", "ids", "source"?, "scan"?}

    def add(self, file, ids, **extra):
        ids = [i for i in dict.fromkeys(ids) if i]
        self.files.append(dict(file=file, ids=ids, **extra))

    def path(self, file):
        return os.path.join(self.out, file)


def person_ids(p, *fields):
    return [getattr(p, f) for f in fields]


def soffice(work, fmt, files, outdir):
    # A profile of its own: conversions run side by side.
    profile = tempfile.mkdtemp(prefix='profile-', dir=work)
    cmd = ['soffice', '-env:UserInstallation=file://' + profile, '--headless', '--convert-to', fmt,
           '--outdir', outdir] + files
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for f in files:
        made = os.path.join(outdir, os.path.splitext(os.path.basename(f))[0] + '.' + fmt)
        if not os.path.exists(made):
            raise SystemExit('soffice did not convert %s to %s' % (f, fmt))


def word_files(kit, work):
    """Word packages; some go on to become PDF files, .doc files and scans."""
    made = {}

    # A service contract: header and footer, a table of the parties, split runs.
    a, b, c = Person(), Person(), Person()
    made['contract'] = ([a.name, a.mobile, a.id, a.card, a.email, b.name, b.mobile, b.id, c.landline,
                         c.email], dict(
        body=['技术服务合同',
              ['甲方联系人：', a.name, '，手机：', a.mobile[:3], a.mobile[3:7], a.mobile[7:], '。'],
              ['甲方身份证号码：', a.id[:6], a.id[6:], '，开户银行：中国工商银行，账号：', a.card, '。'],
              ['乙方联系人：', b.name, '，电话：', b.mobile, '，身份证号：', b.id, '。'],
              ('table', [['角色', '姓名', '手机', '电子邮箱'],
                         ['甲方代表', a.name, a.mobile, a.email],
                         ['乙方代表', b.name, b.mobile, c.email]]),
              '双方应按本合同约定履行各自义务。',
              ['如有疑问请致电客服热线', c.landline, '。']],
        author=a.name,
        header=[['合同编号：HT-2024-0315　联系人：', b.name, '　', b.mobile]],
        footer=[['联系邮箱：', a.email]]))

    # A staff list: one table row per person.
    staff = [Person() for _ in range(6)]
    rows = [['序号', '姓名', '手机号码', '身份证号码', '工资卡号']]
    for i, p in enumerate(staff, 1):
        rows.append([str(i), p.name, p.mobile, p.id, p.card])
    made['staff_list'] = ([x for p in staff for x in (p.name, p.mobile, p.id, p.card)], dict(
        body=['2024年第一季度新入职员工名单', ('table', rows), '以上信息仅供人事部门内部使用。'],
        author=staff[0].name))

    # A letter with the sender in the header.
    s, r = Person(), Person()
    made['letter'] = ([s.name, s.mobile, s.email, s.landline, r.name, r.mobile], dict(
        body=['尊敬的' + r.name + '先生：',
              '您好！感谢您对本公司产品的关注。关于您在来信中提到的售后问题，我们已安排专人处理。',
              '如需进一步沟通，请拨打我的手机' + s.mobile + '，或发送邮件至' + s.email + '。',
              '您留下的联系电话' + r.mobile + '我们已登记。',
              '此致', '敬礼', s.name, '2024年3月18日'],
        author=s.name,
        header=['客户服务部　电话：' + s.landline]))

    # A résumé with split runs inside the e-mail address and the ID.
    p = Person()
    at = p.email.index('@')
    made['resume'] = ([p.name, p.mobile, p.email, p.id], dict(
        body=['个人简历',
              ['姓名：', p.name],
              ['手机：', p.mobile],
              ['邮箱：', p.email[:at], p.email[at:at + 1], p.email[at + 1:]],
              ['身份证号：', p.id[:10], p.id[10:]],
              '教育背景：2012年至2016年就读于某大学计算机科学与技术专业。',
              '工作经历：2016年至今任某科技公司软件工程师。'],
        author=p.name))

    # A notice typed with full-width digits and letters.
    f1, f2 = Person(), Person()
    made['fullwidth_notice'] = ([f1.name, fullwidth(f1.mobile), fullwidth(f1.id), f2.name,
                                 fullwidth(f2.email)], dict(
        body=['报名通知',
              '报名联系人：' + f1.name + '，电话：' + fullwidth(f1.mobile) + '。',
              '身份证号' + fullwidth(f1.id) + '。',
              '备用联系人' + f2.name + '，邮箱：' + fullwidth(f2.email) + '。'],
        author=f1.name))

    # A judgment: case number, addresses and a landline.
    j1, j2 = Person(), Person()
    made['judgment'] = (['（2023）京0105民初12345号', j1.name, j1.id, j2.name, j2.id, j2.landline], dict(
        body=['北京市朝阳区人民法院', '民事判决书', '（2023）京0105民初12345号',
              '原告：' + j1.name + '，男，身份证号码' + j1.id + '，住' + j1.address + '。',
              '被告：' + j2.name + '，女，身份证号码' + j2.id + '，住' + j2.address + '，联系电话' +
              j2.landline + '。',
              '原告向本院提出诉讼请求：判令被告偿还借款本金50000元及利息。'],
        author=j1.name))

    # A bank statement table with accounts and e-mail addresses.
    acc = [Person() for _ in range(5)]
    rows = [['户名', '账号', '联系电话', '电子邮箱']]
    for p in acc:
        rows.append([p.name, p.card, p.mobile, p.email])
    made['statement_table'] = ([x for p in acc for x in (p.name, p.card, p.mobile, p.email)], dict(
        body=['对公账户往来明细', ('table', rows), '本明细仅供核对使用。'], author=acc[0].name))

    # Meeting minutes with attendees in the header.
    m = [Person() for _ in range(3)]
    made['minutes'] = ([m[0].name, m[0].mobile, m[1].name, m[1].email, m[2].name, m[2].landline], dict(
        body=['项目例会纪要', '时间：2024年4月2日上午10点',
              '参会人：' + '、'.join(x.name for x in m),
              '一、' + m[0].name + '汇报了项目进度，手机' + m[0].mobile + '随时保持畅通。',
              '二、请' + m[1].name + '于下周前将方案发送至' + m[1].email + '。',
              '三、会议室预订请联系' + m[2].name + '，座机' + m[2].landline + '。'],
        author=m[0].name, header=['记录人：' + m[2].name]))

    # An invoice request whose e-mail address breaks over two lines.
    v = Person()
    cut = v.email.index('.', v.email.index('@')) + 1
    made['invoice_request'] = ([v.name, v.mobile, v.email, v.card], dict(
        body=['开票申请',
              ['申请人：', v.name, '，联系电话：', v.mobile],
              ['发票请寄送电子邮箱（', v.email[:cut], '\n', v.email[cut:], '）'],
              ['退款账户：', v.card]],
        author=v.name))

    for stem, (ids, content) in made.items():
        docx(kit.path(stem + '.docx'), **content)
        kit.add(stem + '.docx', ids)
    return made


def excel_files(kit):
    made = {}
    staff = [Person() for _ in range(8)]
    rows = [['工号', '姓名', '手机', '身份证号', '邮箱']]
    for i, p in enumerate(staff, 1):
        rows.append([Num(str(1000 + i)), p.name, p.mobile, p.id, p.email])
    made['roster'] = [x for p in staff for x in (p.name, p.mobile, p.id, p.email)]
    xlsx(kit.path('roster.xlsx'), [('花名册', rows)], staff[0].name)

    # Numbers as spreadsheet programs write them: 17 significant digits,
    # =RAND() results, and phones stored as numbers. One random fraction in
    # ten passes the bank-card check digit; these all do.
    def fraction():
        return '0.' + luhn_complete(str(R.randrange(10 ** 15, 10 ** 16)))

    ps = [Person() for _ in range(5)]
    rows = [['姓名', '手机', '增长率', '随机抽样', '占比']]
    for p in ps:
        rows.append([p.name, Num(p.mobile), Num('1.6094520000000001E-2'),
                     Num(fraction(), formula='RAND()'), Num(fraction())])
    made['numbers'] = [x for p in ps for x in (p.name, p.mobile)]
    xlsx(kit.path('numbers.xlsx'), [('抽样', rows)], ps[0].name)

    # A table whose header cells name people (a duty roster).
    duty = [Person() for _ in range(3)]
    rows = [['日期'] + [p.name for p in duty]]
    for d in range(1, 6):
        rows.append(['2024-05-%02d' % d] + ['值班' if (d + k) % 2 else '休息' for k in range(3)])
    rows.append(['联系电话'] + [p.mobile for p in duty])
    made['duty_table'] = [x for p in duty for x in (p.name, p.mobile)]
    xlsx(kit.path('duty_table.xlsx'), [('值班表', rows)], duty[0].name,
         tables=[(0, 'A1:D7', ['日期'] + [p.name for p in duty])])

    # Payroll over two sheets.
    pay = [Person() for _ in range(6)]
    s1 = [['姓名', '工资卡号', '实发工资']] + [[p.name, p.card, Num(str(R.randrange(6000, 30000)))]
                                            for p in pay]
    s2 = [['姓名', '身份证号', '联系电话']] + [[p.name, p.id, ('inline', p.mobile)] for p in pay]
    made['payroll'] = [x for p in pay for x in (p.name, p.card, p.id, p.mobile)]
    # A pivot cache over the second sheet, last refreshed by someone the
    # sheets do not name (a fixed name: the seeded identities stay as they are).
    xlsx(kit.path('payroll.xlsx'), [('工资', s1), ('档案', s2)], pay[0].name, pivot=(1, '韩立新'))

    # Customer contacts with landlines and addresses.
    cust = [Person() for _ in range(6)]
    rows = [['客户', '座机', '邮箱', '备注']]
    for p in cust:
        rows.append([p.name, p.landline, p.email, '联系人手机' + p.mobile])
    made['contacts'] = [x for p in cust for x in (p.name, p.landline, p.email, p.mobile)]
    xlsx(kit.path('contacts.xlsx'), [('客户', rows)], cust[0].name)

    # Orders: bank cards and IDs beside amounts with decimals.
    orders = [Person() for _ in range(6)]
    rows = [['订单号', '收货人', '身份证', '付款卡号', '金额']]
    for i, p in enumerate(orders):
        rows.append(['DD2024%06d' % (i + 17), p.name, p.id, p.card,
                     Num('%d.%02d' % (R.randrange(10, 9999), R.randrange(100)))])
    made['orders'] = [x for p in orders for x in (p.name, p.id, p.card)]
    xlsx(kit.path('orders.xlsx'), [('订单', rows)], orders[0].name)

    for stem, ids in made.items():
        kit.add(stem + '.xlsx', ids + (['韩立新'] if stem == 'payroll' else []))
    return made


def slide_files(kit, work):
    made = {}
    p = [Person() for _ in range(3)]
    made['project_intro'] = ([p[0].name, p[0].mobile, p[0].email, p[1].name, p[1].mobile, p[2].name,
                              p[2].email], [
        ('项目启动会', ['项目经理：' + p[0].name, '手机：' + p[0].mobile, '邮箱：' + p[0].email], None),
        ('项目成员', ['请各位成员保持联系方式畅通'],
         [['姓名', '手机', '邮箱'], [p[1].name, p[1].mobile, p[1].email], [p[2].name, p[2].mobile, p[2].email]]),
    ])
    v = [Person() for _ in range(2)]
    made['customer_visit'] = ([v[0].name, v[0].landline, v[0].mobile, v[1].name, v[1].id], [
        ('客户拜访记录', ['拜访对象：' + v[0].name, '办公电话：' + v[0].landline, '手机：' + v[0].mobile], None),
        ('后续安排', ['陪同人员' + v[1].name + '，身份证号' + v[1].id + '，已办理访客登记。'], None),
    ])
    t = [Person() for _ in range(4)]
    made['training'] = ([x for q in t for x in (q.name, q.mobile)], [
        ('新员工培训', ['培训时间：2024年6月3日', '培训讲师：' + t[0].name + '（' + t[0].mobile + '）'], None),
        ('学员名单', [], [['姓名', '手机']] + [[q.name, q.mobile] for q in t[1:]]),
    ])
    for stem, (ids, slides) in made.items():
        fodp(os.path.join(work, stem + '.fodp'), slides)
    return {stem: ids for stem, (ids, _) in made.items()}


def text_files(kit):
    a, b = Person(), Person()
    chat = ('[09:12] %s：明天的快递寄到%s，收件电话%s。\n'
            '[09:15] %s：好的，发票开好后发到%s。\n'
            '[09:16] %s：我的身份证号是%s，报销时要用。\n' % (
                a.name, a.address, a.mobile, b.name, a.email, a.name, a.id))
    with open(kit.path('chat.txt'), 'w', encoding='utf-8') as f:
        f.write(chat)
    kit.add('chat.txt', [a.mobile, a.email, a.id])
    ps = [Person() for _ in range(5)]
    with open(kit.path('members.csv'), 'w', encoding='utf-8') as f:
        f.write('姓名,手机,邮箱,银行卡\n')
        for p in ps:
            f.write('%s,%s,%s,%s\n' % (p.name, p.mobile, p.email, p.card))
    kit.add('members.csv', [x for p in ps for x in (p.mobile, p.email, p.card)])
    c = Person()
    with open(kit.path('notes.md'), 'w', encoding='utf-8') as f:
        f.write('# 周会记录\n\n- 负责人：%s\n- 电话：%s\n- 邮箱：%s\n- 报销账户：%s\n' % (
            c.name, c.mobile, c.email, c.card))
    kit.add('notes.md', [c.name, c.mobile, c.email, c.card])


def text_bottom(pdf):
    """The lowest word's bottom on page 1, in points."""
    html = subprocess.run(['pdftotext', '-bbox', '-f', '1', '-l', '1', pdf, '-'], check=True,
                          capture_output=True, text=True).stdout
    bottoms = [float(y) for y in re.findall(r'yMax="([0-9.]+)"', html)]
    return max(bottoms) if bottoms else 842


def scan(kit, work, pdf, stem, ext, ids):
    """A picture of the first page of `pdf` at 150 dpi, cut below its text."""
    prefix = os.path.join(work, stem)
    subprocess.run(['pdftoppm', '-r', '150', '-f', '1', '-l', '1', '-png', '-singlefile', pdf, prefix],
                   check=True)
    png = prefix + '.png'
    cut = os.path.join(work, stem + '-cut.png')
    height = int((text_bottom(pdf) + 24) * 150 / 72)
    subprocess.run(['convert', png, '-crop', 'x%d+0+0' % height, '+repage', cut], check=True)
    source = 'scan_sources/' + os.path.basename(pdf)
    if ext == 'pdf':
        jpg = os.path.join(work, stem + '.jpg')
        subprocess.run(['convert', cut, '-colorspace', 'Gray', '-quality', '90', jpg], check=True)
        size = subprocess.run(['identify', '-format', '%w %h', jpg], check=True,
                              capture_output=True, text=True).stdout.split()
        with open(jpg, 'rb') as f:
            jpeg_pdf(kit.path(stem + '.pdf'), f.read(), int(size[0]), int(size[1]), 150)
    elif ext == 'jpg':
        subprocess.run(['convert', cut, '-quality', '92', kit.path(stem + '.jpg')], check=True)
    else:
        shutil.copy(cut, kit.path(stem + '.png'))
    kit.add(stem + '.' + ext, ids, scan_of=source)


def repack(path, change):
    """Rewrites the package at path: change(files) edits the dict of its entries."""
    with zipfile.ZipFile(path) as z:
        files = {n: z.read(n) for n in z.namelist()}
    change(files)
    write_zip(path, files)


def png_with_text(text):
    """A white 1 x 1 PNG whose tEXt chunk holds text."""
    import struct
    import zlib

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b'tEXt', b'Author\0' + text.encode('utf-8')) +
            chunk(b'IDAT', zlib.compress(b'\0\xff\xff\xff')) + chunk(b'IEND', b''))


def hidden_places(kit):
    """Identifiers only where the body does not show them: alternative text,
    SmartArt, a content control's bound data, a document variable, a chart's
    workbook, a picture's metadata, the thumbnail; in a workbook a threaded
    comment, the printed header, a validation prompt and a sheet's name."""
    a, b, c, d = Person(), Person(), Person(), Person()
    docx(kit.path('hidden_places.docx'), ['项目周报', '本周进展顺利。'], '编辑部')
    dgm = 'xmlns:dgm="http://schemas.openxmlformats.org/drawingml/2006/diagram" ' \
          'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
    chart_book = io.BytesIO()
    with zipfile.ZipFile(chart_book, 'w') as z:
        z.writestr('xl/sharedStrings.xml', XML_HEAD + '<sst><si><t>联系人：%s</t></si>'
                   '<si><t>%s</t></si></sst>' % (d.name, d.email))

    def change(files):
        body = files['word/document.xml'].decode()
        body = body.replace('<w:sectPr>', (
            '<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/'
            'drawingml/2006/wordprocessingDrawing"><wp:extent cx="1" cy="1"/>'
            '<wp:docPr id="1" name="图片 1" descr="联系人：%s，手机%s"/></wp:inline></w:drawing>'
            '</w:r></w:p><w:sectPr>') % (a.name, a.mobile), 1)
        files['word/document.xml'] = body
        files['word/diagrams/data1.xml'] = XML_HEAD + (
            '<dgm:dataModel %s><dgm:ptLst><dgm:pt modelId="1"><dgm:t><a:p><a:r><a:t>'
            '负责人：%s 身份证%s</a:t></a:r></a:p></dgm:t></dgm:pt></dgm:ptLst></dgm:dataModel>'
            % (dgm, b.name, b.id))
        files['word/settings.xml'] = XML_HEAD + (
            '<w:settings %s><w:docVars><w:docVar w:name="contact" w:val="%s"/></w:docVars>'
            '</w:settings>' % (W_NS, c.email))
        files['customXml/item1.xml'] = XML_HEAD + '<root><tel>%s</tel></root>' % c.mobile
        files['word/embeddings/Microsoft_Excel_Worksheet.xlsx'] = chart_book.getvalue()
        files['word/media/image1.png'] = png_with_text('联系人：%s' % a.name)
        files['docProps/thumbnail.png'] = png_with_text(b.mobile)
        files['_rels/.rels'] = files['_rels/.rels'].replace(
            b'</Relationships>', b'<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/'
            b'package/2006/relationships/metadata/thumbnail" Target="docProps/thumbnail.png"/>'
            b'</Relationships>')
        files['[Content_Types].xml'] = files['[Content_Types].xml'].replace(
            b'</Types>', b'<Default Extension="png" ContentType="image/png"/>'
            b'<Default Extension="xlsx" ContentType="application/vnd.openxmlformats-'
            b'officedocument.spreadsheetml.sheet"/></Types>')
    repack(kit.path('hidden_places.docx'), change)
    kit.add('hidden_places.docx', [a.name, a.mobile, b.name, b.id, c.email, c.mobile, d.name,
                                   d.email, b.mobile])

    e, f, g = Person(), Person(), Person()
    xlsx(kit.path('hidden_sheets.xlsx'), [(e.name, [['姓名', '月份', '实发'], [e.name, '三月', Num('8000')]])],
         '人事部')

    def change_book(files):
        sheet = files['xl/worksheets/sheet1.xml'].decode()
        sheet = sheet.replace('</worksheet>', (
            '<dataValidations count="1"><dataValidation type="list" showInputMessage="1" '
            'prompt="有疑问请找联系人：%s" sqref="B2"><formula1>"三月,四月"</formula1>'
            '</dataValidation></dataValidations><headerFooter><oddHeader>&amp;C审核人电话%s'
            '</oddHeader></headerFooter></worksheet>') % (f.name, f.mobile), 1)
        files['xl/worksheets/sheet1.xml'] = sheet
        files['xl/threadedComments/threadedComment1.xml'] = XML_HEAD + (
            '<ThreadedComments xmlns="http://schemas.microsoft.com/office/spreadsheetml/2018/'
            'threadedcomments"><threadedComment ref="C2" dT="2024-03-01T09:00:00.00" '
            'personId="{1}" id="{2}"><text>请核对，邮箱%s</text></threadedComment>'
            '</ThreadedComments>' % g.email)
    repack(kit.path('hidden_sheets.xlsx'), change_book)
    kit.add('hidden_sheets.xlsx', [e.name, f.name, f.mobile, g.email])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    shutil.rmtree(out)
    os.makedirs(out)
    kit = Kit(out)
    work = tempfile.mkdtemp(prefix='file-kit-')
    try:
        words = word_files(kit, work)
        sheets = excel_files(kit)
        slides = slide_files(kit, work)
        text_files(kit)

        # The sources of the scans: the same letters in a larger type.
        scans = {}
        for stem, source in (('scan_letter', 'invoice_request'), ('scan_form', 'staff_list'),
                              ('scan_notice', 'letter')):
            ids, content = words[source]
            docx(os.path.join(work, stem + '.docx'), **dict(content, font_size=14))
            scans[stem] = ids

        # Everything LibreOffice makes, each format in a process of its own.
        pdf_stems = ['contract', 'staff_list', 'letter', 'resume', 'fullwidth_notice', 'judgment',
                     'statement_table', 'minutes', 'invoice_request']
        dirs = {k: os.path.join(work, k) for k in ('pdf', 'pptx', 'ppt', 'doc', 'xls')}
        for d in dirs.values():
            os.makedirs(d)
        jobs = [
            ('pdf', [kit.path(s + '.docx') for s in pdf_stems] +
             [os.path.join(work, s + '.docx') for s in scans] +
             [os.path.join(work, 'project_intro.fodp')]),
            ('pptx', [os.path.join(work, s + '.fodp') for s in slides]),
            ('ppt', [os.path.join(work, s + '.fodp') for s in ('customer_visit', 'training')]),
            ('doc', [kit.path(s + '.docx') for s in ('contract', 'resume', 'minutes')]),
            ('xls', [kit.path(s + '.xlsx') for s in ('roster', 'payroll', 'contacts')]),
        ]
        with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
            for done in [pool.submit(soffice, work, fmt, files, dirs[fmt]) for fmt, files in jobs]:
                done.result()

        for s in pdf_stems:
            shutil.move(os.path.join(dirs['pdf'], s + '.pdf'), kit.path(s + '.pdf'))
            kit.add(s + '.pdf', words[s][0])
        shutil.move(os.path.join(dirs['pdf'], 'project_intro.pdf'), kit.path('project_intro.pdf'))
        kit.add('project_intro.pdf', slides['project_intro'])
        for s, ids in slides.items():
            shutil.move(os.path.join(dirs['pptx'], s + '.pptx'), kit.path(s + '.pptx'))
            kit.add(s + '.pptx', ids)
        for s in ('customer_visit', 'training'):
            shutil.move(os.path.join(dirs['ppt'], s + '.ppt'), kit.path(s + '_97.ppt'))
            kit.add(s + '_97.ppt', slides[s])
        for s in ('contract', 'resume', 'minutes'):
            shutil.move(os.path.join(dirs['doc'], s + '.doc'), kit.path(s + '_97.doc'))
            kit.add(s + '_97.doc', words[s][0])
        for s in ('roster', 'payroll', 'contacts'):
            shutil.move(os.path.join(dirs['xls'], s + '.xls'), kit.path(s + '_97.xls'))
            kit.add(s + '_97.xls', sheets[s])

        # Scans: pictures of PDFs kept beside the kit, whose character boxes
        # locate the identifiers on the pictures.
        os.makedirs(kit.path('scan_sources'))
        for stem, ext in (('scan_letter', 'png'), ('scan_form', 'pdf'), ('scan_notice', 'jpg')):
            source = kit.path('scan_sources/' + stem + '.pdf')
            shutil.move(os.path.join(dirs['pdf'], stem + '.pdf'), source)
            scan(kit, work, source, stem, ext, scans[stem])

        # The hand-written PDF with a predefined Unicode CMap.
        u = Person()
        ucs2_pdf(kit.path('ucs2_invoice.pdf'), [
            '电子发票（普通发票）', '购买方名称：' + u.name, '手机' + u.mobile,
            '身份证号码：' + u.id, '开户行及账号：中国建设银行 ' + u.card, '开票人：' + u.name])
        kit.add('ucs2_invoice.pdf', [u.name, u.mobile, u.id, u.card])

        hidden_places(kit)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(kit.path('kit.json'), 'w', encoding='utf-8') as f:
        json.dump({'files': kit.files}, f, ensure_ascii=False, indent=1)
    print('kit: %d files in %s' % (len(kit.files), out))


if __name__ == '__main__':
    main()
