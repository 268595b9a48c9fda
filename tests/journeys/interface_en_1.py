#!/usr/bin/python3
"""The sections live, playback, devices, files, favourites with LANG=en_US.UTF-8: English titles, each section's own screen, no Chinese text left (interface_tour.py)."""
import interface_tour

interface_tour.tour("en", 1)
