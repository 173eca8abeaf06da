#!/usr/bin/env bash
# lv2info-check.sh URI
#
# Asks Debian's lv2info (lilv-utils), with LV2_PATH naming the folder that holds Merlox.lv2, to
# describe the plug-in, and compares its port listing with the ports an LV2 host must see: the
# stereo buses Mix A, Mix B (optional, a sidechain) and Output, the event ports that carry the
# parameter, and the wrapper's latency, free-wheeling and enable ports; and the plug-in's class.
set -euo pipefail

uri=$1
[ -n "${LV2_PATH:-}" ] || { echo "LV2_PATH must name the folder holding Merlox.lv2" >&2; exit 2; }

fail() { echo "FAIL: $*" >&2; exit 1; }

found="$(lv2ls)"
[ "$found" = "$uri" ] || fail "lv2ls lists '$found' on LV2_PATH=$LV2_PATH, expected only $uri"

info="$(lv2info "$uri")" || fail "lv2info could not describe $uri"
grep -qE '^\s*Name:\s+Merlox$' <<<"$info" || fail "name is not Merlox"
grep -qE '^\s*Author:\s+Vantorel$' <<<"$info" || fail "author is not Vantorel"
grep -qE '^\s*Author Homepage:\s+https://vantorel.example$' <<<"$info" || fail "author homepage is not ours"
grep -qE '^\s*Binary:\s+file://.*/Merlox.lv2/libMerlox.so$' <<<"$info" || fail "binary is not in the bundle"
# Class names come from the core.lv2 bundle in the system's LV2 folder (package lv2-dev).
core_dir=/usr/lib/lv2
[ -f "$core_dir/core.lv2/lv2core.ttl" ] || fail "no core.lv2 bundle in $core_dir (package lv2-dev)"
class="$(LV2_PATH="$LV2_PATH:$core_dir" lv2info "$uri")" || fail "lv2info could not describe $uri with $core_dir"
class="$(grep -m1 -E '^\s*Class:' <<<"$class")"
grep -qE '^\s*Class:\s+Analyser Plugin$' <<<"$class" || fail "the plug-in's class is not Analyser Plugin: $class"

# One line per port: index, symbol, kind (audio/control/atom), direction, group suffix, flags.
table="$(awk '
    function flush() {
        if (index_ != "")
            printf "%s %s %s %s %s %s\n", index_, symbol, kind, dir, (group == "" ? "-" : group), \
                (optional ? (sidechain ? "optional,sidechain" : "optional") : (sidechain ? "sidechain" : "-"))
        index_ = ""; symbol = ""; kind = ""; dir = ""; group = ""; optional = 0; sidechain = 0
    }
    /^\tPort [0-9]+:/ { flush(); index_ = $2; sub(":", "", index_); next }
    index_ == "" { next }
    /#AudioPort/ { kind = "audio" }
    /#ControlPort/ { kind = "control" }
    /#AtomPort/ { kind = "atom" }
    /#InputPort/ { dir = "in" }
    /#OutputPort/ { dir = "out" }
    /^\t\tSymbol:/ { symbol = $2 }
    /^\t\tGroup:/ { group = $2; sub(/.*:/, "", group) }
    /#connectionOptional/ { optional = 1 }
    /#isSideChain/ { sidechain = 1 }
    END { flush() }
' <<<"$info")"

expected="0 audio_in_1 audio in input_group_1 -
1 audio_in_2 audio in input_group_1 -
2 audio_in_3 audio in input_group_2 optional,sidechain
3 audio_in_4 audio in input_group_2 optional,sidechain
4 audio_out_1 audio out output_group_1 -
5 audio_out_2 audio out output_group_1 -
6 in atom in - -
7 out atom out - -
8 latency control out - optional
9 freeWheeling control in - optional
10 enabled control in - optional"

if [ "$table" != "$expected" ]; then
    echo "lv2info's ports differ from the expected ones:" >&2
    diff <(echo "$expected") <(echo "$table") >&2 || true
    exit 1
fi

# The groups carry the bus names, so hosts label the ports "Mix A", "Mix B" and "Output".
ttl="$(sed -n 's#^\s*Data URIs:\s*file://##p' <<<"$info")"
[ -f "$ttl" ] || fail "cannot find the plug-in's data file ($ttl)"
for pair in "input_group_1:Mix A" "input_group_2:Mix B" "output_group_1:Output"; do
    group="${pair%%:*}" name="${pair#*:}"
    grep -A3 "^plug:$group\$" "$ttl" | grep -q "lv2:name \"$name\"" || fail "group $group is not named $name"
done

echo "lv2info lists the plug-in's $(grep -c . <<<"$table") ports as expected"
