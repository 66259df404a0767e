#!/usr/bin/env python3
"""Reads what end-to-end tests check in the store and in recorded xdg-email runs.

    store-read.py image <store> <item rowid> <out file>   the item's first image entry, written to a file
    store-read.py mail <call file> <field>                subject, body or attachments of one recorded run
"""
import sqlite3
import struct
import sys


def entries(blob):
    """The (type, bytes) pairs of an item's stored pasteboard data."""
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
    sys.exit(mail(*sys.argv[2:4]))
