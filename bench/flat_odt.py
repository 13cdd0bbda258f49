"""A flat OpenDocument text (.fodt) for the benchmarks that have LibreOffice
make their PDFs: paragraphs in two styles, "H" (a heading that starts a
new page, centred and bold) and "P" (a body paragraph with its first line
indented), Chinese in `font` and Latin letters and digits in `latin_font`
(the same font when not given)."""
from xml.sax.saxutils import escape


def write(out, paragraphs, font, latin_font=None, body_pt=12, heading_pt=16,
          gap="0.2cm", indent="0.85cm"):
    """Writes `paragraphs`, a list of (style, text) with style "H" or "P",
    to the file `out`."""
    latin = latin_font or font
    faces = '<style:font-face style:name="{0}" svg:font-family="\'{0}\'"/>'.format(font)
    if latin != font:
        faces += '\n<style:font-face style:name="{0}" svg:font-family="\'{0}\'"/>'.format(latin)
    paras = "".join('<text:p text:style-name="{}">{}</text:p>'.format(k, escape(t))
                    for k, t in paragraphs)
    doc = f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>{faces}</office:font-face-decls>
<office:automatic-styles>
<style:style style:name="P" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="{gap}" fo:text-indent="{indent}"/>
<style:text-properties style:font-name="{latin}" style:font-name-asian="{font}" fo:font-size="{body_pt}pt" style:font-size-asian="{body_pt}pt"/></style:style>
<style:style style:name="H" style:family="paragraph"><style:paragraph-properties fo:break-before="page" fo:margin-bottom="0.4cm" fo:text-align="center"/>
<style:text-properties style:font-name="{latin}" style:font-name-asian="{font}" fo:font-size="{heading_pt}pt" style:font-size-asian="{heading_pt}pt" fo:font-weight="bold" style:font-weight-asian="bold"/></style:style>
</office:automatic-styles>
<office:body><office:text>{paras}</office:text></office:body></office:document>'''
    with open(out, "w", encoding="utf-8") as f:
        f.write(doc)
