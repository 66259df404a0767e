#!/usr/bin/env python3
"""Reads what end-to-end tests check in the store and in recorded xdg-email runs.

    store-read.py image <store> <item rowid> <out file>   the item's first image entry, written to a file
    store-read.py bytes <store> <query> [hex]             the clipboard bytes the query's first value holds, as
                                                          the user copied them (raw, or in upper-case hex)
    store-read.py mail <call file> <field>                subject, body or attachments of one recorded run
"""
import sqlite3
import struct
import sys
import zlib


def _dictionary():
    """The store's deflate dictionary, written out from its description: rich-text and HTML openings, then the
    clipboard archive's type names and the header of one UTF-8 text entry."""
    d = (b'{\\rtf1\\ansi\\ansicpg1252\\uc1\n{\\fonttbl{\\f0\\fswiss Helvetica;}}\n{\\colortbl;\\red0\\green0\\blue0;'
         b'\\red255\\green255\\blue255;}\n\\pard\\plain \\f0\\fs24 ')
    d += b'<html><head><meta charset="utf-8"></head><body><div><span style=""><a href="https://'

    def entry(kind):
        return struct.pack('>I', 2 * len(kind)) + kind.encode('utf-16-be')

    for kind in ('com.apple.flat-rtfd', 'org.nspasteboard.source', 'public.jpeg', 'public.tiff', 'public.url-name',
                 'public.file-url', 'public.url', 'public.png', 'public.html', 'public.rtf', 'public.utf16-plain-text',
                 'public.plain-text', 'public.text'):
        d += entry(kind)
    return d + b'TKPD\x00\x01\x00\x00\x00\x01' + entry('public.utf8-plain-text')


def unpack(stored):
    """The bytes a compressed column's stored form holds (two marker bytes, the method, the length in base 128)."""
    if stored is None or len(stored) < 4 or stored[0:2] != b'\x00\xb5' or stored[2] not in (0, 1):
        return stored
    length, shift, at = 0, 0, 3
    while True:
        byte = stored[at]
        at += 1
        length |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            break
    if stored[2] == 0:
        return stored[at:]
    data = zlib.decompressobj(wbits=-15, zdict=_dictionary()).decompress(stored[at:])
    assert len(data) == length, 'damaged stored value'
    return data


def entries(blob):
    """The (type, bytes) pairs of an item's stored pasteboard data."""
    blob = unpack(blob)
    magic, _version, count = struct.unpack_from('>IHI', blob, 0)
    assert magic == 0x544b5044, 'not item data'
    at = 10
    result = []
    for _ in range(count):
        (size,) = struct.unpack_from('>I', blob, at)
        at += 4
        kind = blob[at:at + size].decode('utf-16-be') if size != 0xFFFFFFFF else ''
        at += 0 if size == 0xFFFFFFFF else size
        (size,) = struct.unpack_from('>I', blob, at)
        at += 4
        data = blob[at:at + size] if size != 0xFFFFFFFF else b''
        at += 0 if size == 0xFFFFFFFF else size
        result.append((kind, data))
    return result


def image(store, rowid, out):
    db = sqlite3.connect(store)
    (blob,) = db.execute('select d.pasteboardData from PasteItem p join PasteItemData d on d.id = p.itemData '
                         'where p.rowid = ?', (rowid,)).fetchone()
    for kind, data in entries(blob):
        if kind in ('public.png', 'public.jpeg', 'public.tiff', 'public.image'):
            open(out, 'wb').write(data)
            return 0
    return 1


def stored_bytes(store, query, form=''):
    (value,) = sqlite3.connect(store).execute(query).fetchone()
    value = unpack(value)
    if form == 'hex':
        print(value.hex().upper())
    else:
        sys.stdout.buffer.write(value)
    return 0


def mail(path, field):
    args = open(path, 'rb').read().split(b'\0')[:-1]
    args = [a.decode('utf-8') for a in args]
    if field == 'attachments':
        print('\n'.join(args[i + 1] for i, a in enumerate(args[:-1]) if a == '--attach'))
    elif field == 'address':
        print(args[-1])
    else:
        sys.stdout.write(args[args.index('--' + field) + 1])
    return 0


if __name__ == '__main__':
    if sys.argv[1] == 'image':
        sys.exit(image(*sys.argv[2:5]))
    if sys.argv[1] == 'bytes':
        sys.exit(stored_bytes(*sys.argv[2:5]))
    sys.exit(mail(*sys.argv[2:4]))
