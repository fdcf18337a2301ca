#!/usr/bin/env python3
"""Draws the suite's own menu themes into data/themes: the theme list, each
theme's theme files, pictures, RLE8 sub-pictures and music link files.
Everything is drawn here from simple shapes; movies and music are rendered
later by render-themes.sh. Run again after a change and commit the output.
Usage: draw-themes.py [OUTPUT-FOLDER]"""
import math
import os
import struct
import sys
import zlib

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'data', 'themes')

SYSTEMS = {'NTSC': 480, 'PAL': 576}
WIDTH = 720


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


# ---------------------------------------------------------------- pictures

def write_png(path, width, height, rows, alpha=False):
    """rows: list of bytes objects, RGB or RGBA."""
    raw = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        # filter "Up": vertical gradients become runs of zeros
        raw.append(2)
        raw.extend((row[i] - previous[i]) & 0xFF for i in range(len(row)))
        previous = row

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack('>IIBBBBB', width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
                + chunk(b'IEND', b''))


def render(width, height, shade):
    return [bytes(c for x in range(width) for c in shade(x, y)) for y in range(height)]


def write_rle8_bmp(path, width, height, pixels, palette):
    """pixels[y][x] palette indices, top row first; stored bottom-up, RLE8."""
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = pixels[y]
        x = 0
        while x < width:
            run = 1
            while x + run < width and run < 255 and row[x + run] == row[x]:
                run += 1
            data += bytes((run, row[x]))
            x += run
        data += b'\x00\x00'  # end of line
    data[-2:] = b'\x00\x01'  # the last line ends the bitmap
    colours = bytearray()
    for r, g, b in palette:
        colours += bytes((b, g, r, 0))
    offset = 14 + 40 + len(colours)
    header = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, 1, len(data), 2835, 2835, len(palette), 0)
    with open(path, 'wb') as f:
        f.write(header + info + bytes(colours) + bytes(data))


def write_link(path, target):
    with open(path, 'wb') as f:
        f.write(b'\xff\xfe' + (target + '\r\n').encode('utf-16-le'))


# ---------------------------------------------------------------- themes

def harbour(x, y, h):
    t = y / h
    sky = lerp((16, 32, 72), (24, 110, 130), t)
    wave = math.sin(x / 38.0 + y / 11.0) * math.sin(y / 23.0)
    if t > 0.72 and wave > 0.55:
        sky = lerp(sky, (220, 200, 120), 0.35)
    return sky


def meadow(x, y, h):
    t = y / h
    hill = h * (0.66 + 0.06 * math.sin(x / 97.0) + 0.03 * math.sin(x / 31.0 + 1.3))
    if y > hill:
        return lerp((92, 160, 60), (40, 96, 36), (y - hill) / (h - hill + 1))
    sun = math.hypot(x - 590, y - h * 0.18)
    if sun < h * 0.08:
        return (250, 226, 120)
    return lerp((120, 180, 235), (214, 236, 250), t)


def aurora(x, y, h):
    t = y / h
    base = lerp((12, 8, 40), (44, 16, 70), t)
    band = h * (0.30 + 0.08 * math.sin(x / 83.0) + 0.04 * math.sin(x / 29.0 + 0.7))
    d = abs(y - band) / (h * 0.07)
    if d < 1.0:
        base = lerp(base, (70, 230, 160), (1.0 - d) * 0.8)
    return base


THEMES = [
    # folder, name, drawing, accent, text colour, single-byte face, colours
    dict(folder='Harbour', name='Harbour', draw=harbour, accent=(236, 196, 84), text=(250, 250, 245),
         face='Liberation Sans', motion=False),
    dict(folder='Meadow', name='Meadow', draw=meadow, accent=(196, 60, 48), text=(30, 48, 24),
         face='Liberation Serif', motion=False),
    dict(folder='Aurora', name='Aurora', draw=aurora, accent=(90, 240, 170), text=(236, 236, 255),
         face='DejaVu Sans', motion=True),
]

MULTI_BYTE_FACE = 'IPAPGothic'

GROUPS = [
    # menu type, title, button caption, columns, rows, x positions, picture size, row positions (NTSC)
    dict(kind='Top', title='My Disc', caption='Title', xs=[70, 270, 470], size=(180, 100), ys=[110, 255]),
    dict(kind='Chapter', title='Chapters', caption='Chapter', xs=[70, 270, 470], size=(180, 100), ys=[110, 255]),
    dict(kind='Still', title='Pictures', caption='Picture', xs=[40, 210, 380, 550], size=(130, 90), ys=[130, 270]),
]

NAVI = [('PreviousMenuButton', 'Previous.png', 60), ('TopMenuButton', 'Top.png', 328), ('NextMenuButton', 'Next.png', 596)]


def palette16(theme):
    a = theme['accent']
    t = theme['text']
    colours = [(0, 0, 0), (255, 255, 255), a, t, (128, 128, 128), (255, 64, 64), (64, 160, 255), (255, 230, 80),
               lerp(a, (255, 255, 255), 0.5), lerp(a, (0, 0, 0), 0.5), (32, 32, 32), (192, 192, 192),
               (0, 128, 64), (128, 0, 128), (255, 128, 0), (16, 16, 96)]
    return colours


def attrs(**values):
    return ' '.join('%s="%s"' % (k, v) for k, v in values.items())


def rgb(c):
    return attrs(r=c[0], g=c[1], b=c[2])


def text_element(theme, area, string, size, indent, title=False, align='center'):
    x, y, w, h = area
    pad = ' ' * indent
    lines = [pad + '<Text %s>' % attrs(x=x, y=y, width=w, height=h, angle=0, string=string)]
    lines.append(pad + '  <Font %s %s/>' % (rgb(theme['text']), attrs(
        auto_size='off', font_size=size, single_byte_font_face=theme['face'], multi_byte_font_face=MULTI_BYTE_FACE)))
    lines.append(pad + '  <Style %s/>' % attrs(bold='on' if title else 'off', italic='off'))
    lines.append(pad + '  <Align %s/>' % attrs(horiz_align=align, vert_align='middle'))
    lines.append(pad + '  <Edge %s %s/>' % (rgb(lerp(theme['text'], (0, 0, 0), 0.8)), attrs(width=2 if title else 1)))
    lines.append(pad + '  <Shade %s %s/>' % (rgb((0, 0, 0)), attrs(offset_x=2, offset_y=2, shade='on' if title else 'off')))
    if title:
        lines.append(pad + '  <Gradation gradation_type="up_down">')
        lines.append(pad + '    <InitialColor %s/>' % rgb(theme['text']))
        lines.append(pad + '    <FinalColor %s/>' % rgb(theme['accent']))
        lines.append(pad + '  </Gradation>')
    lines.append(pad + '</Text>')
    return lines


def color_info(indent, background, pattern, emphasis1, emphasis2):
    pad = ' ' * indent
    out = [pad + '<ColorInfo>']
    for table, (index, contrast) in zip(('BackgroundColorTable', 'PatternColorTable', 'Emphasis1ColorTable',
                                         'Emphasis2ColorTable'), (background, pattern, emphasis1, emphasis2)):
        out.append(pad + '  <%s><ColorPack %s/></%s>' % (table, attrs(index=index, contrast=contrast), table))
    out.append(pad + '</ColorInfo>')
    return out


def buttons_of(group, scale):
    w, h = group['size']
    out = []
    for y in group['ys']:
        for x in group['xs']:
            py = int(round(y * scale))
            out.append(dict(picture=(x, py, w, h), text=(x, py + h + 4, w, 30)))
    return out


def navi_of(scale):
    return [(element, picture, (x, int(round(410 * scale)), 64, 40)) for element, picture, x in NAVI]


def theme_xml(theme, system, height):
    scale = height / 480.0
    colours = palette16(theme)
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<DvdTheme version="1" id="%s">' % theme['folder'].lower(),
           '  <Dvd language="en"/>']
    for group in GROUPS:
        buttons = buttons_of(group, scale)
        out.append('  <MenuGroup %s>' % attrs(menu_type=group['kind'], max_group_num=1))
        out.append('    <ColorMap>')
        out += ['      <Color %s/>' % rgb(c) for c in colours]
        out.append('    </ColorMap>')
        out.append('    <ColorInfoTable>')
        for num, (select, action) in enumerate([((2, 15), (7, 15)), ((1, 15), (5, 15)), ((8, 12), (2, 15))]):
            out.append('      <ButtonColorInfo num="%d">' % num)
            out.append('        <SelectColorInfo>')
            out += color_info(10, (0, 0), select, (1, 15), (3, 15))
            out.append('        </SelectColorInfo>')
            out.append('        <ActionColorInfo>')
            out += color_info(10, (0, 0), action, (1, 15), (3, 15))
            out.append('        </ActionColorInfo>')
            out.append('      </ButtonColorInfo>')
        out.append('    </ColorInfoTable>')
        out.append('    <DefaultColorInfo>')
        out += color_info(6, (0, 0), (2, 0), (1, 0), (3, 0))
        out.append('    </DefaultColorInfo>')
        out.append('    <AttackMovie source="Attack.mpg"/>')
        out.append('    <AttackBgm source="AttackBgm.txt"/>')
        out.append('    <Menu %s>' % attrs(all_play_title='Play all', chapter_menu_title='Chapters',
                                           slide_show_title='Slide show', still_menu_title='Pictures',
                                           still_menu_title1='Pictures 1', still_menu_title2='Pictures 2',
                                           still_menu_title3='Pictures 3'))
        out.append('      <ButtonListTable %s/>' % attrs(max_button_num=len(buttons), color_info_table_index=0))
        out.append('      <Bgm source="MenuBgm.txt"/>')
        out.append('      <BackGroundPicture source="Background.png"/>')
        if theme['motion']:
            out.append('      <BackGroundMovie source="Background.mpg"/>')
        # The title comes first: the navigation buttons hold texts too.
        out += text_element(theme, (60, int(round(36 * scale)), 600, int(round(56 * scale))), group['title'], 36, 6,
                            title=True)
        out.append('      <NaviButtonGroup color_info_table_index="1">')
        for element, picture, (x, y, w, h) in navi_of(scale):
            out.append('        <%s>' % element)
            out.append('          <Button>')
            out += text_element(theme, (x, y + h, w, 20), '', 14, 12)
            out.append('            <ButtonPicture %s/>' % attrs(x=x, y=y, width=w, height=h, angle=0, source=picture))
            # The highlight area: the outline the sub-picture draws around it.
            out.append('            <ButtonFrame %s/>' % attrs(x=x - 3, y=y - 3, width=w + 6, height=h + 6, angle=0))
            out.append('          </Button>')
            out.append('        </%s>' % element)
        out.append('      </NaviButtonGroup>')
        out.append('    </Menu>')
        out.append('    <ButtonGroup>')
        out.append('      <SubPicture %s/>' % attrs(source='SubPicture%s.bmp' % group['kind'], x=0, y=0, width=WIDTH,
                                                    height=height, angle=0))
        for number, button in enumerate(buttons, 1):
            px, py, pw, ph = button['picture']
            out.append('      <Button>')
            out += text_element(theme, button['text'], '%s %d' % (group['caption'], number), 20, 8)
            out.append('        <ButtonPicture %s/>' % attrs(x=px, y=py, width=pw, height=ph, angle=0, source='Button.png'))
            out.append('        <ButtonFrame %s/>' % attrs(x=px - 6, y=py - 6, width=pw + 12, height=ph + 12, angle=0,
                                                          source='Frame.png'))
            out.append('      </Button>')
        out.append('    </ButtonGroup>')
        out.append('  </MenuGroup>')
    out.append('</DvdTheme>')
    return '\n'.join(out) + '\n'


def sub_picture(group, height):
    """Index 1 outlines every button picture, index 2 underlines its text, and
    index 3 outlines the navigation buttons; the bitmap has two lines more
    than the menu page, left at 0."""
    scale = height / 480.0
    rows = [[0] * WIDTH for _ in range(height + 2)]

    def box(x, y, w, h, index, thickness):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                if yy - y < thickness or y + h - 1 - yy < thickness or xx - x < thickness or x + w - 1 - xx < thickness:
                    rows[yy][xx] = index

    for button in buttons_of(group, scale):
        px, py, pw, ph = button['picture']
        box(px - 4, py - 4, pw + 8, ph + 8, 1, 3)
        tx, ty, tw, th = button['text']
        box(tx + 10, ty + th - 4, tw - 20, 3, 2, 3)
    for _, _, (x, y, w, h) in navi_of(scale):
        box(x - 3, y - 3, w + 6, h + 6, 3, 2)
    return rows


def arrow(kind, w, h, accent):
    def shade(x, y):
        cx, cy = x - w / 2, y - h / 2
        inside = False
        if kind == 'Previous':
            inside = cx > -14 and cx < 14 and abs(cy) < (cx + 14) * 0.55
            inside = abs(cy) < (14 - cx) * 0.55 and cx > -14 and cx < 14
        elif kind == 'Next':
            inside = abs(cy) < (cx + 14) * 0.55 and cx > -14 and cx < 14
        else:  # a roof over a door: back to the top menu
            inside = (cy < 0 and abs(cx) < (cy + 14) and cy > -14) or (cy >= 0 and cy < 12 and abs(cx) < 9)
        plate = abs(cx) < w / 2 - 2 and abs(cy) < h / 2 - 2
        if inside:
            return accent + (255,)
        if plate:
            return (0, 0, 0, 110)
        return (0, 0, 0, 0)
    return shade


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, 'ThemeList.xml'), 'w', newline='\n') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<DvdThemeList version="1">\n'
                '  <ThemeXmlFile name="Theme.xml"/>\n'
                '  <BackgroundPicture name="Sample.png"/>\n'
                '  <BackgroundMovie name="Sample.mpg"/>\n'
                '  <Bgm name="SampleBgm.txt"/>\n'
                '  <ThemeCategory name="Still menus">\n'
                '    <Theme folder_name="Harbour" name="Harbour" still_menu_button_max="0" chapter_menu_button_max="0"/>\n'
                '    <Theme folder_name="Meadow" name="Meadow" still_menu_button_max="0" chapter_menu_button_max="0"/>\n'
                '  </ThemeCategory>\n'
                '  <ThemeCategory name="Motion menus" use_motion_menu="true">\n'
                '    <Theme folder_name="Aurora" name="Aurora" still_menu_button_max="0" chapter_menu_button_max="0"/>\n'
                '  </ThemeCategory>\n'
                '</DvdThemeList>\n')
    for theme in THEMES:
        for system, height in SYSTEMS.items():
            folder = os.path.join(OUT, theme['folder'], system)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, 'Theme.xml'), 'w', newline='\n') as f:
                f.write(theme_xml(theme, system, height))
            draw = theme['draw']
            rows = render(WIDTH, height, lambda x, y: draw(x, y, height))
            write_png(os.path.join(folder, 'Background.png'), WIDTH, height, rows)
            sample = [bytes(c for x in range(160) for c in rows[y * height // 120][x * WIDTH // 160 * 3:x * WIDTH // 160 * 3 + 3])
                      for y in range(120)]
            write_png(os.path.join(folder, 'Sample.png'), 160, 120, sample)
            accent = theme['accent']
            write_png(os.path.join(folder, 'Button.png'), 160, 90, render(160, 90, lambda x, y: (
                accent if x < 4 or y < 4 or x > 155 or y > 85 else lerp((40, 40, 48), (90, 90, 110), y / 90.0))))
            write_png(os.path.join(folder, 'Frame.png'), 172, 102, render(172, 102, lambda x, y: (
                accent + (255,) if x < 3 or y < 3 or x > 168 or y > 98 else (0, 0, 0, 0))), alpha=True)
            for kind in ('Previous', 'Next', 'Top'):
                write_png(os.path.join(folder, kind + '.png'), 64, 40, render(64, 40, arrow(kind, 64, 40, accent)),
                          alpha=True)
            palette = palette16(theme)
            for group in GROUPS:
                write_rle8_bmp(os.path.join(folder, 'SubPicture%s.bmp' % group['kind']), WIDTH, height + 2,
                               sub_picture(group, height), palette)
            write_link(os.path.join(folder, 'MenuBgm.txt'), 'Menu.wav')
            write_link(os.path.join(folder, 'AttackBgm.txt'), 'Attack.wav')
            write_link(os.path.join(folder, 'SampleBgm.txt'), 'Menu.wav')


if __name__ == '__main__':
    main()
