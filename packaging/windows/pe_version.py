"""The file version of a Windows program or library: the four numbers of
the VS_FIXEDFILEINFO in its version resource (RT_VERSION), read from the
PE file itself, so that the MSI's File table carries exactly what Windows
Installer reads from the file on disk when it compares versions."""

import struct

RT_VERSION = 16
DATA_DIRECTORY_RESOURCE = 2
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD


class NotAProgram(ValueError):
    pass


def _u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def _u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def _sections(data):
    """(virtual address, virtual size, raw offset, raw size) of each section
    and the resource directory's RVA (0 when there is none)."""
    if data[:2] != b"MZ":
        raise NotAProgram("no MZ header")
    pe = _u32(data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotAProgram("no PE header")
    coff = pe + 4
    count = _u16(data, coff + 2)
    optional_size = _u16(data, coff + 16)
    optional = coff + 20
    magic = _u16(data, optional)
    # PE32 and PE32+ differ in where the data directories start.
    directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, -1)
    if directories < optional:
        raise NotAProgram(f"unknown optional header magic {magic:#x}")
    if _u32(data, directories - 4) <= DATA_DIRECTORY_RESOURCE:
        return [], 0
    resource_rva = _u32(data, directories + 8 * DATA_DIRECTORY_RESOURCE)
    table = optional + optional_size
    sections = []
    for i in range(count):
        at = table + 40 * i
        virtual_size, address, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
        sections.append((address, max(virtual_size, raw_size), raw, raw_size))
    return sections, resource_rva


def _offset(sections, rva):
    for address, size, raw, raw_size in sections:
        if address <= rva < address + size and rva - address < raw_size:
            return raw + rva - address
    raise NotAProgram(f"RVA {rva:#x} is in no section")


def _first_entry(data, directory, wanted_id=None):
    """The offset (relative to the resource section's start) that the first
    entry of a resource directory points to, or of the entry with id
    wanted_id; None when there is none."""
    named, numbered = _u16(data, directory + 12), _u16(data, directory + 14)
    for i in range(named + numbered):
        entry = directory + 16 + 8 * i
        name, target = _u32(data, entry), _u32(data, entry + 4)
        if wanted_id is None or (not name & 0x80000000 and name == wanted_id):
            return target
    return None


def file_version(path):
    """"a.b.c.d" of the file at path, or None when it has no version
    resource. Raises NotAProgram for a file that is no PE image."""
    with open(path, "rb") as f:
        data = f.read()
    sections, resource_rva = _sections(data)
    if not resource_rva:
        return None
    base = _offset(sections, resource_rva)
    target = _first_entry(data, base, RT_VERSION)
    # Type, then name, then language: the two upper levels are
    # subdirectories (high bit set), the last one a data entry.
    for _ in range(2):
        if target is None or not target & 0x80000000:
            return None
        target = _first_entry(data, base + (target & 0x7FFFFFFF))
    if target is None or target & 0x80000000:
        return None
    rva, size = _u32(data, base + target), _u32(data, base + target + 4)
    block = data[_offset(sections, rva):][:size]
    # VS_VERSIONINFO: three WORDs, the key "VS_VERSION_INFO" in UTF-16 with
    # its terminator, padding to a DWORD boundary, then the fixed info.
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    if block[6:6 + len(key)] != key:
        return None
    fixed = (6 + len(key) + 3) & ~3
    if len(block) < fixed + 16 or _u32(block, fixed) != FIXED_FILE_INFO_SIGNATURE:
        return None
    high, low = _u32(block, fixed + 8), _u32(block, fixed + 12)
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"
