#!/usr/bin/python3
"""Every full-window screen left through what the user sees, in the English interface (full_window.py)."""
import full_window

full_window.full_window("en")
