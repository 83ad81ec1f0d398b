#!/bin/bash
# The examples of quorvane-sensors that users copy: those of its README
# section and of its man page's EXAMPLES. Checks that both show the same
# blocks, that each block is valid for its program (Waybar's JSON, polybar's
# and i3blocks' INI, conky's Lua, bash), that each command it runs works on
# a fixture machine and prints a value, and that the outputs shown are the
# program's own.
#
# check_examples.sh TOOL SENSORS FIXTURE README MANPAGE
#   TOOL      the quorvane-fixture program
#   SENSORS   the quorvane-sensors program
#   FIXTURE   the fixture machine to run on (amd-desktop.hwmon)
#   README    README.md
#   MANPAGE   man/quorvane-sensors.1
#
# The blocks are found by their markers, which neither Markdown nor man
# shows: in the README section "## quorvane-sensors: ...", a line
# "<!-- example: NAME -->" or "<!-- output -->" before a fenced block; in the
# man page, a comment line '.\" example: NAME' or '.\" output' before the
# .EX block. An output block starts with "$ quorvane-sensors ARGS" and holds
# what that prints on FIXTURE.
set -u
if [ $# -ne 5 ]; then
    echo "usage: check_examples.sh TOOL SENSORS FIXTURE README MANPAGE" >&2
    exit 2
fi
tool=$1 sensors=$2 fixture=$3 readme=$4 manpage=$5

heading='## quorvane-sensors: the readings for scripts and status bars'
# Every example that both documents must show, and its block's language.
declare -A language=(
    [waybar]=json [polybar]=ini [i3blocks]=ini [conky]=lua
    [prompt]=sh [loop]=sh [jq]=sh
)
required="waybar polybar i3blocks conky prompt loop"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
skip() {
    [ "${CI:-}" = true ] && { echo "FAIL: $* (a skip is a failure under CI=true)"; exit 1; }
    echo "skip: $*"
    exit 77
}

command -v jq >/dev/null || skip "jq is missing (apt-get install jq)"
for file in "$tool" "$sensors" "$fixture" "$readme" "$manpage"; do
    [ -e "$file" ] || { echo "FAIL: $file does not exist"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-examples-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# quorvane-sensors by name on the fixture machine, for the examples that
# run it through a shell, a bar's command or a prompt.
mkdir "$work/bin"
printf '#!/bin/bash\nexec %q %q %q "$@"\n' "$tool" "$fixture" "$sensors" \
    >"$work/bin/quorvane-sensors"
chmod +x "$work/bin/quorvane-sensors"
example_path=$work/bin:$PATH

"$tool" "$fixture" "$sensors" cpu </dev/null >"$work/probe" 2>&1
case $? in
0) ;;
77) skip "$(cat "$work/probe")" ;;
*) echo "FAIL: quorvane-sensors cpu does not run on $fixture:"; cat "$work/probe"; exit 1 ;;
esac

# --- Extraction --------------------------------------------------------------

# The README section's marked blocks into DIR: example NAME into DIR/NAME
# with its fence's language in DIR/NAME.lang, the outputs into DIR/output.N;
# every fenced block of the section into DIR/all.N.
extract_readme() {
    awk -v dir="$1" -v heading="$heading" '
        $0 == heading { inside = 1; next }
        inside && /^## / { inside = 0 }
        !inside { next }
        fence {
            if ($0 == "```") { fence = 0; close(file); close(every); name = ""; next }
            print > every
            if (name != "") print > file
            next
        }
        /^<!-- example: [a-z0-9]+ -->$/ { name = $3; kind = "example"; next }
        /^<!-- output -->$/ { name = "output." ++outputs; kind = "output"; next }
        /^```/ {
            fence = 1
            every = dir "/all." ++blocks
            printf "" > every
            if (name != "") {
                file = dir "/" name
                printf "" > file
                if (kind == "example") print substr($0, 4) > (file ".lang")
            }
            next
        }
        name != "" && NF { print "a marker is not followed by its block: " name > "/dev/stderr"; exit 1 }
    ' "$readme"
}

# The man page's .EX blocks into DIR as extract_readme does, with roff's
# escapes turned into the characters they print; an escape that this does
# not know fails, so that no block is compared half read.
extract_man() {
    awk -v dir="$1" '
        function plain(line,    out, c, two) {
            out = ""
            while ((c = index(line, "\\")) > 0) {
                out = out substr(line, 1, c - 1)
                line = substr(line, c + 1)
                two = substr(line, 1, 3)
                if (substr(line, 1, 1) == "-") { out = out "-"; line = substr(line, 2) }
                else if (substr(line, 1, 1) == "e") { out = out "\\"; line = substr(line, 2) }
                else if (substr(line, 1, 1) == "&") { line = substr(line, 2) }
                else if (two == "(de") { out = out "°"; line = substr(line, 4) }
                else if (two == "(aq") { out = out "\047"; line = substr(line, 4) }
                else if (two == "(dq") { out = out "\""; line = substr(line, 4) }
                else { print "unknown roff escape in an example: \\" line > "/dev/stderr"; bad = 1; return "" }
            }
            return out line
        }
        /^\.\\" example: [a-z0-9]+$/ { name = $3; kind = "example"; next }
        /^\.\\" output$/ { name = "output." ++outputs; kind = "output"; next }
        $0 == ".EX" {
            block = 1
            every = dir "/all." ++blocks
            printf "" > every
            if (name != "") { file = dir "/" name; printf "" > file }
            next
        }
        $0 == ".EE" { block = 0; close(every); if (name != "") close(file); name = ""; next }
        block {
            text = plain($0)
            print text > every
            if (name != "") print text > file
        }
        END { exit bad }
    ' "$manpage"
}

mkdir "$work/readme" "$work/man"
extract_readme "$work/readme" || fail "$readme: the section's markers are broken"
extract_man "$work/man" || fail "$manpage: an example holds a roff escape this check cannot read"
ls "$work/readme"/all.* >/dev/null 2>&1 || {
    echo "FAIL: $readme has no section '$heading' with fenced blocks"
    exit 1
}

# --- Both documents show the same examples ----------------------------------

names_of() {
    local file
    for file in "$1"/*; do
        case ${file##*/} in
        all.* | output.* | *.lang) ;;
        *) echo "${file##*/}" ;;
        esac
    done | sort
}
[ "$(names_of "$work/readme")" = "$(names_of "$work/man")" ] ||
    fail "the README and the man page show different examples:
  README: $(names_of "$work/readme" | tr '\n' ' ')
  man:    $(names_of "$work/man" | tr '\n' ' ')"
for name in $required; do
    [ -f "$work/readme/$name" ] || fail "the README shows no '$name' example"
    [ -f "$work/man/$name" ] || fail "the man page shows no '$name' example"
done
for name in $(names_of "$work/readme"); do
    [ -f "$work/man/$name" ] && ! cmp -s "$work/readme/$name" "$work/man/$name" &&
        fail "example '$name' differs between the README (<) and the man page (>):
$(diff "$work/readme/$name" "$work/man/$name")"
    expected=${language[$name]:-}
    [ -n "$expected" ] || { fail "example '$name' is of no kind this check knows"; continue; }
    [ "$(cat "$work/readme/$name.lang")" = "$expected" ] ||
        fail "the README's '$name' block is fenced as '$(cat "$work/readme/$name.lang")', not '$expected'"
done

# --- Running commands --------------------------------------------------------

# Runs the shell command line COMMAND (by sh, or by the shell SHELL) with
# quorvane-sensors on the fixture; fails unless it exits 0 with a first line
# that is not empty. The first line is left in $work/first.
run_line() {
    local what=$1 command=$2 shell=${3:-sh}
    PATH=$example_path $shell -c "$command" </dev/null >"$work/out" 2>"$work/err"
    local status=$?
    head -n 1 "$work/out" >"$work/first"
    if [ $status -ne 0 ] || [ ! -s "$work/first" ]; then
        fail "$what: '$command' exits $status, first line '$(cat "$work/first")'
$(cat "$work/err")"
        return 1
    fi
}

# The words after quorvane-sensors in each command line of FILE, one line
# each: a word ends at what ends a command in a shell or in a bar's
# configuration (| ; & ) } quotes, redirection), and a descriptor's number
# before a redirection is no word.
invocations() {
    local line word prefix
    while IFS= read -r line; do
        while [[ $line == *quorvane-sensors* ]]; do
            line=${line#*quorvane-sensors}
            case $line in
            '' | ' '*) ;;
            *) continue ;; # quorvane-sensors(1), a file name: no command
            esac
            local args=() words=()
            read -ra words <<<"$line"
            for word in "${words[@]}"; do
                prefix=${word%%[|;&)\}\"\'<>]*}
                if [ "$prefix" != "$word" ]; then
                    [[ $prefix =~ ^[0-9]*$ && ${word:${#prefix}:1} =~ [\<\>] ]] || args+=("$prefix")
                    break
                fi
                args+=("$word")
            done
            echo "${args[*]}"
        done
    done <"$1"
}

# Runs quorvane-sensors ARGS on the fixture: exit 0 and a first line that is
# not empty. A run with --interval is read up to its first line: the closed
# pipe ends it, with status 0, at its next step.
run_invocation() {
    local words=() status
    read -ra words <<<"$1"
    case " $1 " in
    *" --interval"* | *" -i"*)
        "$tool" "$fixture" "$sensors" "${words[@]}" </dev/null 2>"$work/err" |
            head -n 1 >"$work/first"
        status=${PIPESTATUS[0]}
        ;;
    *)
        "$tool" "$fixture" "$sensors" "${words[@]}" </dev/null >"$work/out" 2>"$work/err"
        status=$?
        head -n 1 "$work/out" >"$work/first"
        ;;
    esac
    if [ "$status" -ne 0 ] || [ ! -s "$work/first" ]; then
        fail "quorvane-sensors $1: exit status $status, first line '$(cat "$work/first")'
$(cat "$work/err")"
    fi
}

# --- Each kind of example ------------------------------------------------------

# Waybar: JSON whose custom modules run quorvane-sensors; a module that
# declares "return-type": "json" must get an object with "text" from its
# command, one without must not get JSON as its text.
check_waybar() {
    local file=$1 module
    jq -e 'type == "object"' "$file" >/dev/null 2>"$work/err" ||
        { fail "waybar: not a JSON object: $(cat "$work/err")"; return; }
    local modules
    modules=$(jq -r 'keys[] | select(startswith("custom/"))' "$file")
    [ -n "$modules" ] || fail "waybar: no custom/ module"
    for module in $(jq -r '[.["modules-left"], .["modules-center"], .["modules-right"]]
                          | map(. // []) | add[]' "$file"); do
        jq -e --arg m "$module" 'has($m)' "$file" >/dev/null ||
            fail "waybar: module $module is listed but not defined"
    done
    for module in $modules; do
        local exec interval return_type format
        exec=$(jq -r --arg m "$module" '.[$m].exec | strings' "$file")
        interval=$(jq -r --arg m "$module" '.[$m].interval // "" | tostring' "$file")
        return_type=$(jq -r --arg m "$module" '.[$m]["return-type"] // ""' "$file")
        format=$(jq -r --arg m "$module" '.[$m].format // "{}"' "$file")
        [[ $exec == *quorvane-sensors* ]] || { fail "waybar: $module runs no quorvane-sensors"; continue; }
        [[ $(invocations <(echo "$exec")) =~ (^| )(--json|-j|cpu|gpu|mbd|fan)( |$) ]] ||
            fail "waybar: $module's quorvane-sensors names no reading and no --json: '$exec'"
        [[ $interval =~ ^[0-9]+(\.[0-9]+)?$ ]] ||
            fail "waybar: $module polls without an interval ('$interval'): quorvane-sensors without --interval prints once"
        run_line "waybar $module" "$exec" || continue
        case $return_type in
        json)
            jq -e '.text | strings' "$work/first" >/dev/null 2>&1 ||
                fail "waybar: $module declares return-type json, but its command prints '$(cat "$work/first")', without \"text\""
            ;;
        '')
            [[ $(cat "$work/first") != \{* ]] ||
                fail "waybar: $module would show raw JSON as its text: add return-type json and a \"text\" key, or print values"
            [[ $format == *'{}'* || $format == *'{text}'* ]] ||
                fail "waybar: $module's format '$format' shows no output ({} or {text})"
            ;;
        *) fail "waybar: $module has return-type '$return_type', which Waybar does not know" ;;
        esac
    done
}

# INI of FILE as "section<TAB>key<TAB>value" lines; SPACED is 1 where blanks
# may stand around = (polybar) and 0 where they may not (i3blocks). Lines it
# cannot read go to standard error.
ini_entries() {
    awk -v spaced="$2" '
        /^[ \t]*([;#].*)?$/ { next }
        /^\[[^]]+\]$/ { section = substr($0, 2, length($0) - 2); next }
        {
            at = index($0, "=")
            key = substr($0, 1, at - 1); value = substr($0, at + 1)
            if (at == 0 || section == "") { print "not key=value in a section: " $0 > "/dev/stderr"; next }
            if (!spaced && (key ~ /[ \t]$/ || value ~ /^[ \t]/)) {
                print "blank around =: " $0 > "/dev/stderr"; next
            }
            sub(/^[ \t]+/, "", key); sub(/[ \t]+$/, "", key)
            sub(/^[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
            print section "\t" key "\t" value
        }
    ' "$1"
}
ini_value() { # ENTRIES SECTION KEY
    awk -F '\t' -v s="$2" -v k="$3" '$1 == s && $2 == k { print $3; exit }' <<<"$1"
}

check_polybar() {
    local entries section
    entries=$(ini_entries "$1" 1 2>"$work/err")
    [ ! -s "$work/err" ] || fail "polybar: $(cat "$work/err")"
    local sections
    sections=$(cut -f 1 <<<"$entries" | sort -u | grep '^module/')
    [ -n "$sections" ] || { fail "polybar: no [module/...] section"; return; }
    for section in $sections; do
        local type exec interval tail label
        type=$(ini_value "$entries" "$section" type)
        exec=$(ini_value "$entries" "$section" exec)
        interval=$(ini_value "$entries" "$section" interval)
        tail=$(ini_value "$entries" "$section" tail)
        label=$(ini_value "$entries" "$section" label)
        [ "$type" = custom/script ] || fail "polybar: [$section] type is '$type', not custom/script"
        [[ $exec == *quorvane-sensors* ]] || { fail "polybar: [$section] exec runs no quorvane-sensors"; continue; }
        if [ "$tail" = true ]; then
            [[ $exec == *--interval* ]] ||
                fail "polybar: [$section] has tail = true, but its command prints once"
            PATH=$example_path sh -c "$exec" </dev/null 2>"$work/err" | head -n 1 >"$work/first"
            [ -s "$work/first" ] || fail "polybar: [$section] '$exec' prints nothing"
        else
            [[ $interval =~ ^[0-9]+(\.[0-9]+)?$ ]] ||
                fail "polybar: [$section] interval is '$interval', not a number of seconds"
            run_line "polybar [$section]" "$exec"
        fi
        [ -z "$label" ] || [[ $label == *%output%* ]] ||
            fail "polybar: [$section] label '$label' does not show %output%"
    done
}

check_i3blocks() {
    local entries section
    entries=$(ini_entries "$1" 0 2>"$work/err")
    [ ! -s "$work/err" ] || fail "i3blocks: $(cat "$work/err")"
    local sections
    sections=$(cut -f 1 <<<"$entries" | sort -u)
    [ -n "$sections" ] || { fail "i3blocks: no block"; return; }
    for section in $sections; do
        local command interval
        command=$(ini_value "$entries" "$section" command)
        interval=$(ini_value "$entries" "$section" interval)
        [[ $command == *quorvane-sensors* ]] || { fail "i3blocks: [$section] command runs no quorvane-sensors"; continue; }
        [[ $interval =~ ^([0-9]+|once|repeat|persist)$ ]] ||
            fail "i3blocks: [$section] interval is '$interval'"
        [[ $interval != persist || $command == *--interval* ]] ||
            fail "i3blocks: [$section] is persist, but its command prints once"
        [ "$interval" = persist ] || run_line "i3blocks [$section]" "$command"
    done
}

# conky 1.10 and later: a Lua file with a conky.config table and a
# conky.text long string, whose ${execi N command} variables run.
# shellcheck disable=SC2016 # conky's ${...} is no shell expansion
check_conky() {
    local file=$1
    awk '
        /^conky\.config[ \t]*=[ \t]*\{/ { part = "config" }
        /^conky\.text[ \t]*=[ \t]*\[\[/ { part = "text"; texts++ }
        part == "config" {
            configs++
            line = $0; sub(/--.*/, "", line)
            depth += gsub(/\{/, "{", line) - gsub(/\}/, "}", line)
            if (depth == 0) part = ""
            if (depth < 0) { print "a } without its {"; exit 1 }
        }
        part == "text" && /\]\]/ { part = ""; closed++ }
        END {
            if (configs == 0) print "no conky.config = { ... }"
            else if (depth != 0) print "conky.config: { and } do not match"
            if (texts != 1) print "not one conky.text = [[ ... ]]"
            else if (closed != 1) print "conky.text: [[ without ]]"
        }
    ' "$file" >"$work/err"
    [ ! -s "$work/err" ] || fail "conky: $(cat "$work/err")"
    local luac
    for luac in luac luac5.4 luac5.3 luac5.2 luac5.1; do
        if command -v $luac >/dev/null; then
            $luac -p "$file" 2>"$work/err" || fail "conky: not Lua: $(cat "$work/err")"
            break
        fi
    done
    # Each variable of the text: ${ up to its }, none left open.
    local text variables
    text=$(sed -n '/^conky\.text/,/\]\]/p' "$file")
    variables=$(grep -o '\${[^}]*}' <<<"$text")
    [ "$(grep -o '\${' <<<"$text" | wc -l)" = "$(wc -l <<<"$variables")" ] ||
        fail "conky: a \${ in conky.text is not closed"
    local found=0 variable
    while read -r variable; do
        [[ $variable == '${execi '* ]] || continue
        found=1
        if [[ $variable =~ ^\$\{execi\ ([0-9]+(\.[0-9]+)?)\ (.+)\}$ ]]; then
            [[ ${BASH_REMATCH[3]} == quorvane-sensors* ]] ||
                fail "conky: $variable runs no quorvane-sensors"
            run_line "conky $variable" "${BASH_REMATCH[3]}"
        else
            fail "conky: $variable is not \${execi SECONDS command}"
        fi
    done <<<"$variables"
    [ $found = 1 ] || fail "conky: no \${execi N quorvane-sensors ...}"
}

# The prompt: bash reads it, and the prompt it makes, after the command
# that runs before each prompt, shows the CPU's value.
check_prompt() {
    local file=$1
    bash -n "$file" 2>"$work/err" || { fail "prompt: not bash: $(cat "$work/err")"; return; }
    local value prompt
    value=$(PATH=$example_path quorvane-sensors cpu 2>/dev/null)
    prompt=$(PATH=$example_path PROMPT_COMMAND='' bash -c '
        source "$1" || exit 1
        eval "$PROMPT_COMMAND" || exit 1
        printf "%s" "${PS1@P}"' prompt "$file" </dev/null 2>"$work/err")
    [ -n "$value" ] && [[ $prompt == *"$value°C"* ]] ||
        fail "prompt: the prompt is '$prompt', without the CPU's $value°C
$(cat "$work/err")"
}

check_shell() {
    local name=$1 file=$2
    bash -n "$file" 2>"$work/err" || fail "$name: not bash: $(cat "$work/err")"
}

for name in $(names_of "$work/readme"); do
    file=$work/readme/$name
    case $name in
    waybar) check_waybar "$file" ;;
    polybar) check_polybar "$file" ;;
    i3blocks) check_i3blocks "$file" ;;
    conky) check_conky "$file" ;;
    prompt) check_prompt "$file" ;;
    loop) check_shell loop "$file" ;;
    jq)
        check_shell jq "$file"
        run_line jq "$(cat "$file")" bash
        ;;
    esac
done

# --- Every command line shown, in either document ----------------------------

cat "$work"/readme/all.* "$work"/man/all.* >"$work/blocks"
invocations "$work/blocks" | sort -u >"$work/invocations"
[ -s "$work/invocations" ] || fail "no quorvane-sensors command line in the examples"
while read -r args; do
    run_invocation "$args"
done <"$work/invocations"

# --- The outputs shown are the program's ---------------------------------------

for dir in "$work/readme" "$work/man"; do
    for block in "$dir"/output.*; do
        [ -e "$block" ] || continue
        where="$(basename "$dir") $(basename "$block")"
        command=$(head -n 1 "$block")
        [[ $command == '$ quorvane-sensors'* ]] ||
            { fail "$where: starts with '$command', not '\$ quorvane-sensors ...'"; continue; }
        read -ra words <<<"${command#'$ quorvane-sensors'}"
        "$tool" "$fixture" "$sensors" "${words[@]}" </dev/null >"$work/out" 2>"$work/err"
        status=$?
        tail -n +2 "$block" >"$work/shown"
        [ $status -eq 0 ] && cmp -s "$work/shown" "$work/out" ||
            fail "$where: '${command#\$ }' exits $status and prints (>), not what is shown (<):
$(diff "$work/shown" "$work/out")"
    done
done
ls "$work"/readme/output.* "$work"/man/output.* >/dev/null 2>&1 ||
    fail "no output block is marked in the README or the man page"

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "ok: $(names_of "$work/readme" | wc -l) examples, $(wc -l <"$work/invocations") command lines, the outputs shown"
