#!/usr/bin/env bash
# Fails, naming file and line, on any #include in src/ or tools/ that climbs the stack of folders.
# The stack is written once, in the numbered rows of the README's layout table: a file may include
# its own folder and folders of lower rows; folders that share a row don't include each other.
# Plain bash and awk, so that it runs before anything is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

find src tools -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 |
    sort -z | xargs -0 awk '
    # The layout table: "| row | `folder`, `folder` | what |" between "## Layout" and the next heading.
    FILENAME == "README.md" {
        if (/^## /) inLayout = ($0 ~ /^## Layout/)
        if (inLayout && $0 ~ /^\| *[0-9]+ *\|/) {
            split($0, cells, "|")
            r = cells[2]; gsub(/ /, "", r)
            n = split(cells[3], quoted, "`")
            for (i = 2; i <= n; i += 2) {
                row[quoted[i]] = r + 0
                # How its headers are included: the path below src/ or tools/.
                p = quoted[i]; sub(/^(src|tools)\//, "", p); prefix[quoted[i]] = p
                folders++
            }
        }
        next
    }
    FNR == 1 {
        if (!folders) { print "README.md: no numbered rows in the layout table"; bad++; exit }
        own = longest(FILENAME, 1)
        files++
        if (own == "") { print FILENAME ": its folder is not in the README'"'"'s layout table"; bad++ }
    }
    own != "" && /^[ \t]*#[ \t]*include[ \t]*["<]/ {
        match($0, /["<][^">]+[">]/)
        inc = substr($0, RSTART + 1, RLENGTH - 2)
        to = longest(inc, 0)
        if (to == "") {
            if (inc ~ /^(kestrova|platform|gateway-sim)\//) {
                print FILENAME ":" FNR ": includes " inc ", of no folder in the README'"'"'s layout table"
                bad++
            }
            next
        }
        checked++
        if (row[to] > row[own]) {
            print FILENAME ":" FNR ": includes " inc " (" to ", row " row[to] ") from " own \
                  " (row " row[own] "): climbs the stack"
            bad++
        } else if (row[to] == row[own] && to != own) {
            print FILENAME ":" FNR ": includes " inc " (" to ") from " own \
                  ", a folder of the same row " row[own]
            bad++
        }
    }
    # The folder of the table that path lies in (as a file, or as an include path), or "".
    function longest(path, asFile,    f, key, best) {
        best = ""
        for (f in row) {
            key = asFile ? f : prefix[f]
            if (index(path, key "/") == 1 && length(f) > length(best)) best = f
        }
        return best
    }
    END {
        if (bad) { print "check-layers: " bad " include(s) against the stack"; exit 1 }
        print "check-layers: " files " files, " checked " includes of the stack'"'"'s folders, none climbs"
    }
' README.md || exit 1
