#!/usr/bin/env python3
"""Writes a one-note Standard MIDI File: a General MIDI program, one note,
held, then silence for the release.

    midi_note.py OUT.mid PROGRAM NOTE [HOLD_SECONDS [TAIL_SECONDS [VELOCITY]]]

PROGRAM is the General MIDI program number from 0 (9 glockenspiel, 11
vibraphone, 12 marimba, 13 xylophone, 14 tubular bells, 112 tinkle bell).
"""
import struct
import sys

TICKS_PER_QUARTER = 480
TEMPO_US = 500000  # a quarter note lasts half a second
TICKS_PER_SECOND = TICKS_PER_QUARTER * 1_000_000 // TEMPO_US


def var_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    path, program, note = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    hold = float(sys.argv[4]) if len(sys.argv) > 4 else 4.0
    tail = float(sys.argv[5]) if len(sys.argv) > 5 else 2.0
    velocity = int(sys.argv[6]) if len(sys.argv) > 6 else 100
    if not (0 <= program < 128 and 0 <= note < 128 and 0 < velocity < 128):
        sys.exit("midi_note.py: program, note and velocity are MIDI values (0 to 127)")
    lead = TICKS_PER_SECOND // 20  # 50 ms of silence before the strike
    track = b"".join([
        var_length(0), bytes([0xFF, 0x51, 0x03]) + TEMPO_US.to_bytes(3, "big"),
        var_length(0), bytes([0xC0, program]),
        var_length(lead), bytes([0x90, note, velocity]),
        var_length(int(hold * TICKS_PER_SECOND)), bytes([0x80, note, 0]),
        var_length(int(tail * TICKS_PER_SECOND)), bytes([0xFF, 0x2F, 0x00]),
    ])
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_QUARTER))
        out.write(b"MTrk" + struct.pack(">I", len(track)) + track)


if __name__ == "__main__":
    main()
