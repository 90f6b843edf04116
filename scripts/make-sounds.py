#!/usr/bin/env python3
"""Synthesises the ten transition sounds into resources/sounds/.

Every sound is made here from sine partials, filtered noise and envelopes;
the random parts use fixed seeds, so running the script again gives the same
files byte for byte. Output: 16-bit mono PCM WAVE at 22050 Hz.

    python3 scripts/make-sounds.py [OUTPUT_FOLDER]
"""

import math
import os
import random
import struct
import sys
import wave

RATE = 22050
PEAK = 0.7  # about -3 dBFS: loud enough, never clipping


def silence(seconds):
    return [0.0] * int(round(seconds * RATE))


def mix_into(target, sound, at_seconds, gain=1.0):
    """Adds sound into target starting at at_seconds, growing target as needed."""
    start = int(round(at_seconds * RATE))
    if len(target) < start + len(sound):
        target.extend([0.0] * (start + len(sound) - len(target)))
    for i, sample in enumerate(sound):
        target[start + i] += gain * sample


def decaying_partials(partials, seconds, attack=0.001):
    """Sum of sines (frequency, amplitude, decay time constant in seconds)."""
    count = int(round(seconds * RATE))
    attack_samples = max(1, int(attack * RATE))
    out = []
    for n in range(count):
        t = n / RATE
        value = 0.0
        for frequency, amplitude, decay in partials:
            value += amplitude * math.exp(-t / decay) * math.sin(2 * math.pi * frequency * t)
        if n < attack_samples:
            value *= n / attack_samples
        out.append(value)
    return out


class Biquad:
    """A band-pass filter (constant peak gain) from the audio EQ cookbook."""

    def __init__(self, centre, q):
        w = 2 * math.pi * centre / RATE
        alpha = math.sin(w) / (2 * q)
        a0 = 1 + alpha
        self.b = (alpha / a0, 0.0, -alpha / a0)
        self.a = (-2 * math.cos(w) / a0, (1 - alpha) / a0)
        self.x1 = self.x2 = self.y1 = self.y2 = 0.0

    def __call__(self, x):
        y = self.b[0] * x + self.b[1] * self.x1 + self.b[2] * self.x2 - self.a[0] * self.y1 - self.a[1] * self.y2
        self.x2, self.x1 = self.x1, x
        self.y2, self.y1 = self.y1, y
        return y


def noise_burst(rng, seconds, centre, q, decay, attack=0.0005):
    """Band-passed white noise with an exponential decay."""
    band = Biquad(centre, q)
    count = int(round(seconds * RATE))
    attack_samples = max(1, int(attack * RATE))
    out = []
    for n in range(count):
        envelope = math.exp(-(n / RATE) / decay)
        if n < attack_samples:
            envelope *= n / attack_samples
        out.append(band(rng.uniform(-1.0, 1.0)) * envelope)
    return out


def click(rng, resonances, noise_centre, length, noise_gain=1.0):
    """A tick of noise exciting a few short resonances."""
    sound = noise_burst(rng, length, noise_centre, 1.2, 0.002)
    sound = [noise_gain * s for s in sound]
    mix_into(sound, decaying_partials(resonances, length), 0.0)
    return sound


def shutter(rng, blade_seconds, pitch):
    """A mechanical double click with the blades' rush of air between."""
    sound = silence(blade_seconds + 0.06)
    first = click(rng, [(pitch, 0.5, 0.006), (pitch * 2.3, 0.3, 0.004)], pitch * 1.5, 0.04)
    mix_into(sound, first, 0.0)
    rush = noise_burst(rng, blade_seconds, 3500, 0.6, blade_seconds / 2.5, attack=0.004)
    mix_into(sound, rush, 0.004, 0.5)
    second = click(rng, [(pitch * 0.8, 0.6, 0.008), (pitch * 1.9, 0.35, 0.005)], pitch * 1.2, 0.05)
    mix_into(sound, second, blade_seconds, 1.1)
    return sound


def motor(rng, seconds, hum, wobble):
    """A small motor: a buzzing hum with its harmonics, a fan's hiss and a slow wobble."""
    hiss = Biquad(1800, 0.7)
    count = int(round(seconds * RATE))
    out = []
    phase = 0.0
    for n in range(count):
        t = n / RATE
        frequency = hum * (1 + 0.015 * math.sin(2 * math.pi * wobble * t))
        phase += 2 * math.pi * frequency / RATE
        tone = 0.0
        for harmonic, amplitude in ((1, 0.5), (2, 0.35), (3, 0.2), (5, 0.12), (7, 0.06)):
            tone += amplitude * math.sin(harmonic * phase)
        value = tone * (0.8 + 0.2 * math.sin(2 * math.pi * 23 * t)) + 0.6 * hiss(rng.uniform(-1.0, 1.0))
        out.append(value)
    return out


def fade(sound, fade_in, fade_out):
    count = len(sound)
    rise = max(1, int(fade_in * RATE))
    fall = max(1, int(fade_out * RATE))
    for n in range(min(rise, count)):
        sound[n] *= n / rise
    for n in range(min(fall, count)):
        sound[count - 1 - n] *= n / fall
    return sound


def normalised(sound):
    top = max(abs(s) for s in sound) or 1.0
    return [s * PEAK / top for s in sound]


def make_sounds():
    sounds = {}

    rng = random.Random(101)
    sounds["click1"] = click(rng, [(3100, 0.6, 0.004), (5200, 0.3, 0.002)], 4000, 0.06)

    rng = random.Random(102)
    sounds["click2"] = click(rng, [(1250, 0.7, 0.01), (2900, 0.3, 0.006)], 2000, 0.08, noise_gain=0.6)

    rng = random.Random(103)
    double = silence(0.1)
    mix_into(double, click(rng, [(2400, 0.6, 0.005), (4100, 0.3, 0.003)], 3000, 0.04), 0.0)
    mix_into(double, click(rng, [(2000, 0.6, 0.006), (3600, 0.3, 0.004)], 2600, 0.05), 0.038, 0.8)
    sounds["click3"] = double

    rng = random.Random(104)
    sounds["click4"] = click(rng, [(620, 0.8, 0.018), (1450, 0.4, 0.01), (2250, 0.15, 0.006)], 900, 0.11,
                             noise_gain=0.4)

    rng = random.Random(105)
    sounds["click5"] = click(rng, [(5100, 0.5, 0.006), (7300, 0.4, 0.004), (9400, 0.2, 0.003)], 6500, 0.07)

    rng = random.Random(201)
    sounds["camera1"] = shutter(rng, 0.11, 1900)

    rng = random.Random(202)
    winder = shutter(rng, 0.09, 1600)
    mix_into(winder, fade(motor(rng, 0.26, 210, 7), 0.02, 0.05), 0.17, 0.45)
    sounds["camera2"] = winder

    rng = random.Random(203)
    sounds["camera3"] = shutter(rng, 0.045, 2600)

    # Two struck bells with inharmonic partials, the second a fourth lower.
    def bell(fundamental):
        ratios = ((1.0, 1.0, 0.45), (2.0, 0.55, 0.3), (2.76, 0.4, 0.2), (5.4, 0.25, 0.1), (8.93, 0.12, 0.06))
        return decaying_partials([(fundamental * r, a, d) for r, a, d in ratios], 0.55, attack=0.002)

    chimes = silence(0.68)
    mix_into(chimes, bell(1318.5), 0.0)
    mix_into(chimes, bell(987.8), 0.12, 0.9)
    sounds["chimes"] = fade(chimes, 0.001, 0.08)

    rng = random.Random(301)
    projector = fade(motor(rng, 0.62, 95, 3), 0.05, 0.08)
    projector = [0.35 * s for s in projector]
    clack = silence(0.12)
    mix_into(clack, click(rng, [(700, 0.8, 0.02), (1650, 0.5, 0.012), (3100, 0.2, 0.006)], 1200, 0.09), 0.0)
    mix_into(clack, click(rng, [(900, 0.6, 0.015), (2100, 0.3, 0.008)], 1500, 0.07), 0.05, 0.7)
    mix_into(projector, clack, 0.26)
    sounds["projector"] = projector

    return {name: normalised(fade(sound, 0.0005, 0.01)) for name, sound in sounds.items()}


def write_wave(path, sound):
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s * 32767))))) for s in sound)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "sounds")
    os.makedirs(folder, exist_ok=True)
    for name, sound in make_sounds().items():
        path = os.path.join(folder, name + ".wav")
        write_wave(path, sound)
        print("%s %d ms %d bytes" % (os.path.relpath(path), round(1000 * len(sound) / RATE), os.path.getsize(path)))


if __name__ == "__main__":
    main()
