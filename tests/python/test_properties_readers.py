"""Every function that reads a JSON record either returns or raises ValueError
with the reader's position at the end of its message, whatever the text."""

import json

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from fixtures.hostile import READERS, check_reader

settings.register_profile(
    "nolvex-readers", deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture]
)
settings.load_profile("nolvex-readers")


# The keys of the records read here, so that generated objects get past the
# first missing field and into the typed readers.
FIELD_KEYS = [
    "sdk_names", "api_base_urls", "method_patterns", "extensions", "endpoint", "method",
    "fields_to_verify", "name", "description", "trigger", "kind", "api_name", "schedule_cron",
    "steps", "compartment", "depends_on", "timeout_s", "status", "old_version", "new_version",
    "breaking_changes", "total_affected_callsites", "total_affected_files", "total_sdk_references",
    "impacted_endpoints", "patch_targets", "verification_specs", "path", "change_summary",
    "severity", "affected_callsites", "provably_unaffected_callsites", "unresolved_callsites",
    "confirmed_count", "false_positive_count", "unresolvable_count", "file_path", "line_number",
    "source_text", "provider", "reason", "inferred_operation", "confidence_evidence",
    "why_autofix_disabled",
]
# Enumeration names and other plausible texts for the values.
WORDS = ["Manual", "Schedule", "ApiChange", "Command", "Test", "ActionRequired", "Clean",
         "Breaking", "Warning", "Info", "GET", "POST", "a", "b", ""]

scalars = st.one_of(
    st.none(), st.booleans(), st.integers(min_value=-(2**65), max_value=2**65),
    st.floats(allow_nan=False, allow_infinity=False), st.sampled_from(WORDS), st.text(max_size=10),
)
json_values = st.recursive(
    scalars,
    lambda inner: st.one_of(
        st.lists(inner, max_size=5),
        st.dictionaries(st.one_of(st.sampled_from(FIELD_KEYS), st.text(max_size=4)), inner, max_size=8),
    ),
    max_leaves=40,
)


@st.composite
def record_texts(draw):
    """JSON texts near the records' shapes, sometimes cut or with a byte spliced in."""
    text = json.dumps(draw(json_values), indent=draw(st.sampled_from([None, 2])))
    edit = draw(st.integers(min_value=0, max_value=3))
    if edit == 1 and text:
        text = text[: draw(st.integers(min_value=0, max_value=len(text) - 1))]
    elif edit == 2:
        at = draw(st.integers(min_value=0, max_value=len(text)))
        text = text[:at] + draw(st.sampled_from(list(",:[]{}\"\\0-e. \n\x00\x1f"))) + text[at:]
    return text


texts = st.one_of(st.text(max_size=200), record_texts())


@pytest.mark.parametrize("name", sorted(READERS))
@given(text=texts)
def test_reader_returns_or_raises_a_positioned_value_error(name, text, tmp_path):
    check_reader(name, text, str(tmp_path))
