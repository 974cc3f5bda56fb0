"""Helpers for driving real tolva-qt processes from functional tests."""
