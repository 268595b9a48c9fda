#!/usr/bin/python3
"""The sections alarm push, events, settings, help, cloud account with LANG=zh_CN.UTF-8: every section with its Chinese title and its own screen (interface_tour.py)."""
import interface_tour

interface_tour.tour("zh", 2)
