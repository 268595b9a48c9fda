#!/usr/bin/python3
"""A maximised live screen left through what the user sees, in the Chinese interface (live_landscape.py)."""
import live_landscape

live_landscape.landscape("zh")
