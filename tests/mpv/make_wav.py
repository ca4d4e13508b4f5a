#!/usr/bin/env python3
"""Writes a short mono WAV tone: make_wav.py OUT [SECONDS] [HERTZ]."""
import math
import struct
import sys
import wave

out = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
hertz = float(sys.argv[3]) if len(sys.argv) > 3 else 440.0
rate = 8000
frames = b"".join(
    struct.pack("<h", int(8000 * math.sin(2 * math.pi * hertz * n / rate)))
    for n in range(int(rate * seconds)))
with wave.open(out, "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(frames)
