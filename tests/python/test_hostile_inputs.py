"""Hostile inputs: texts built to exhaust the stack, the heap, the regular
expressions or the number readers. Each must come back as a result or a
documented error, never a crash. The big ones are generated here, not stored."""

import json

import pytest

from fixtures.hostile import FLOOR, HOSTILE, JSON_ARRAYS, READER_HOSTILE, READERS, check_reader
from nolvex import _core as m


@pytest.mark.parametrize("name, make", HOSTILE, ids=[name for name, _ in HOSTILE])
def test_route_and_compress_survives(name, make):
    text = make()
    out = m.route_and_compress(text)
    assert type(out) is str
    if len(text.encode("utf-8")) < FLOOR:
        assert out == text
    if name in JSON_ARRAYS:
        json.loads(out)


def test_a_string_with_a_lone_surrogate_is_an_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        m.route_and_compress("x" * 600 + "\ud800")


@pytest.mark.parametrize("reader", sorted(READERS))
@pytest.mark.parametrize("make", [make for _, make in READER_HOSTILE], ids=[name for name, _ in READER_HOSTILE])
def test_record_readers_survive(reader, make, tmp_path):
    check_reader(reader, make(), str(tmp_path))
