#!/usr/bin/env python3
"""Writes the bundled copy sounds as small 16-bit mono WAV files. Run it again after changing a sound."""
import math
import struct
import wave

RATE = 44100


def croak(start_hz, end_hz, seconds):
    """A short falling tone with a buzzing edge, shaped by a quick attack and a soft decay."""
    frames = int(RATE * seconds)
    phase = 0.0
    samples = []
    for i in range(frames):
        t = i / frames
        freq = start_hz + (end_hz - start_hz) * t
        phase += 2 * math.pi * freq / RATE
        tone = math.sin(phase) + 0.35 * math.sin(3 * phase) + 0.15 * math.sin(5 * phase)
        envelope = min(1.0, t * 25) * (1 - t) ** 2
        samples.append(tone * envelope)
    return samples


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(name, samples):
    peak = max(abs(s) for s in samples) or 1.0
    with wave.open(name, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(s / peak * 0.8 * 32767)) for s in samples))


write("Frog.wav", croak(420, 260, 0.09) + silence(0.04) + croak(380, 220, 0.12))
