#!/usr/bin/python3
"""Facts of a PE file for the structural checks, read with pefile:
  pe-facts.py FILE                      resources as TYPE/NAME/LANGUAGE lines (ids in
                                        decimal, names as text)
  pe-facts.py --dump TYPE/NAME/LANG FILE  that resource's bytes on standard output
  pe-facts.py --versions FILE           the version block's FileVersion and
                                        ProductVersion texts and the fixed file and
                                        product versions, one "name value" line each
  pe-facts.py --machine FILE            the header's format and machine: "PE32 I386" or
                                        "PE32+ AMD64"
  pe-facts.py --signature FILE          exit 1 when the file carries no Authenticode
                                        signature; 0 and "revision type length" when
                                        its certificate table holds one well-formed
                                        PKCS#7 entry that ends the file; 2 otherwise
"""
import sys

import pefile

WIN_CERT_REVISION_2_0 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002


def label(entry):
    return str(entry.name) if entry.name is not None else str(entry.id)


def resources(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                yield ("/".join(label(e) for e in (kind, name, language)),
                       pe.get_data(data.OffsetToData, data.Size))


def versions(pe):
    for info in getattr(pe, "FileInfo", None) or []:
        for block in info:
            for table in getattr(block, "StringTable", []):
                for key in (b"FileVersion", b"ProductVersion"):
                    if key in table.entries:
                        print(key.decode(), table.entries[key].decode("utf-8", "replace"))
    for fixed in getattr(pe, "VS_FIXEDFILEINFO", None) or []:
        for name, ms, ls in (("FixedFileVersion", fixed.FileVersionMS, fixed.FileVersionLS),
                             ("FixedProductVersion", fixed.ProductVersionMS, fixed.ProductVersionLS)):
            print(name, "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))


def signature(pe, size):
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if security.VirtualAddress == 0 and security.Size == 0:
        return 1
    # The table's address is a file offset; Authenticode puts the table at the end.
    if security.VirtualAddress + security.Size != size or security.Size < 8:
        print("certificate table at %d+%d does not end the file of %d bytes"
              % (security.VirtualAddress, security.Size, size))
        return 2
    raw = pe.__data__[security.VirtualAddress:security.VirtualAddress + security.Size]
    length = int.from_bytes(raw[0:4], "little")
    revision = int.from_bytes(raw[4:6], "little")
    kind = int.from_bytes(raw[6:8], "little")
    print("revision 0x%04x type %d length %d" % (revision, kind, length))
    if revision != WIN_CERT_REVISION_2_0 or kind != WIN_CERT_TYPE_PKCS_SIGNED_DATA:
        return 2
    if length < 8 or length > security.Size or raw[8:9] != b"\x30":  # a DER SEQUENCE
        return 2
    return 0


def main():
    args = sys.argv[1:]
    path = args[-1]
    pe = pefile.PE(path, fast_load=True)
    if args[0] == "--machine":
        formats = {0x10B: "PE32", 0x20B: "PE32+"}
        machine = pefile.MACHINE_TYPE.get(pe.FILE_HEADER.Machine, hex(pe.FILE_HEADER.Machine))
        print(formats.get(pe.OPTIONAL_HEADER.Magic, hex(pe.OPTIONAL_HEADER.Magic)),
              machine.replace("IMAGE_FILE_MACHINE_", ""))
        return 0
    if args[0] == "--signature":
        with open(path, "rb") as f:
            size = len(f.read())
        return signature(pe, size)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if args[0] == "--versions":
        versions(pe)
        return 0
    if len(args) == 3 and args[0] == "--dump":
        for key, blob in resources(pe):
            if key == args[1]:
                sys.stdout.buffer.write(blob)
                return 0
        return 1
    for key, _ in resources(pe):
        print(key)
    return 0


if __name__ == "__main__":
    sys.exit(main())
