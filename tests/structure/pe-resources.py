#!/usr/bin/env python3
"""Lists the resources of a PE file as TYPE/NAME/LANGUAGE lines, or with --dump
TYPE/NAME/LANGUAGE writes that resource's bytes to standard output. Numeric ids
print in decimal, names as text."""
import struct
import sys


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + opt_size
    for i in range(count):
        off = table + 40 * i
        name = data[off:off + 8].rstrip(b"\0").decode("ascii", "replace")
        vsize, vaddr, rsize, raddr = struct.unpack_from("<IIII", data, off + 8)
        yield name, vaddr, max(vsize, rsize), raddr


def resources(data):
    rsrc = [s for s in sections(data) if s[0] == ".rsrc"]
    if not rsrc:
        return
    _, vaddr, _, raddr = rsrc[0]

    def label(entry_name):
        if entry_name & 0x80000000:
            off = raddr + (entry_name & 0x7FFFFFFF)
            n = struct.unpack_from("<H", data, off)[0]
            return data[off + 2:off + 2 + 2 * n].decode("utf-16-le")
        return str(entry_name)

    def walk(dir_off, path):
        named, ids = struct.unpack_from("<HH", data, raddr + dir_off + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, raddr + dir_off + 16 + 8 * i)
            here = path + [label(name)]
            if target & 0x80000000:
                yield from walk(target & 0x7FFFFFFF, here)
            else:
                rva, size = struct.unpack_from("<II", data, raddr + target)
                yield "/".join(here), data[rva - vaddr + raddr:rva - vaddr + raddr + size]

    yield from walk(0, [])


def main():
    data = open(sys.argv[-1], "rb").read()
    if len(sys.argv) == 4 and sys.argv[1] == "--dump":
        for key, blob in resources(data):
            if key == sys.argv[2]:
                sys.stdout.buffer.write(blob)
                return 0
        return 1
    for key, _ in resources(data):
        print(key)
    return 0


if __name__ == "__main__":
    sys.exit(main())
