#!/usr/bin/python3
"""The sections alarm push, events, settings, help, cloud account with LANG=en_US.UTF-8: English titles, each section's own screen, no Chinese text left (interface_tour.py)."""
import interface_tour

interface_tour.tour("en", 2)
