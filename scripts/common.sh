# Shared by ./test and ./run: install what the build needs, then configure and build.
# Sourced, not run.

QUMA_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgtest-dev libgmock-dev
               libbenchmark-dev libproj-dev proj-bin ccache
               fonts-dejavu-core fonts-liberation)
# The print module: barcodes, and the PDF reader its tests use.
QUMA_PACKAGES+=(libzint-dev poppler-utils)
# The shared controls: the sound player.
QUMA_PACKAGES+=(qt6-multimedia-dev)
# Qt's own dialogs (printer set-up, files) in the chosen language.
QUMA_PACKAGES+=(qt6-translations-l10n)
# The N42 writer's tests: the schema validator, as a library and as the
# command users validate files with.
QUMA_PACKAGES+=(libxml2-dev libxml2-utils)
# The main program's user file: password hashes.
QUMA_PACKAGES+=(libsodium-dev)
# Nuclide tables: the SQLite driver of QtSql.
QUMA_PACKAGES+=(libqt6sql6-sqlite)
# The main program's FTP spectrum loader, and the FTP server its tests start.
QUMA_PACKAGES+=(libcurl4-openssl-dev python3-pyftpdlib)
# The interpreter's worksheets: writing, reading, and the reader its tests use.
QUMA_PACKAGES+=(libxlsxwriter-dev libzip-dev python3-openpyxl)
# The nuclide-table editor: reading Paradox tables of existing installations.
QUMA_PACKAGES+=(pxlib-dev)
# The script host: JScript through the Qt JS engine (QJSEngine); VBScript's
# RegExp on PCRE2 itself (its limits are not reached through QRegularExpression).
QUMA_PACKAGES+=(qt6-declarative-dev libpcre2-dev)
# The handheld transfer's reach-back tests: certificate authorities for the
# loopback HTTPS server.
QUMA_PACKAGES+=(openssl)
# Tests of files and procedures also run under a German locale (',' as its
# decimal separator), and the N42 time tests in several time zones.
QUMA_PACKAGES+=(locales tzdata)
QUMA_TEST_LOCALE=de_DE.UTF-8
# The test suites ./test runs under that locale as well.
QUMA_LOCALE_TESTS='^(NumText|DateTime|Spc|Chn|N42|Xml|Refusals|LocaleNumbers|SaveTarget|SpectrumExports|Inf|HandheldInfo|Kordel|Vb|JScript|QumascriptTool|ScriptModel|ScriptExports|ConfigMapTest)'

quma_install_packages() {
    local missing=()
    for p in "${QUMA_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
    quma_install_locale
}

# Generates QUMA_TEST_LOCALE when the system lacks it.
quma_install_locale() {
    local name=${QUMA_TEST_LOCALE%.UTF-8}
    locale -a 2>/dev/null | grep -qix "$name.utf8" && return 0
    echo "Generating the locale $QUMA_TEST_LOCALE"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    if grep -q "^# *$QUMA_TEST_LOCALE UTF-8" /etc/locale.gen; then
        $sudo sed -i "s/^# *\($QUMA_TEST_LOCALE UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^$QUMA_TEST_LOCALE UTF-8" /etc/locale.gen; then
        echo "$QUMA_TEST_LOCALE UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
    $sudo locale-gen >/dev/null
}

quma_build() {
    local build_dir=$1; shift
    local launcher=()
    # Files compiled with a precompiled header are cached only with these
    # sloppinesses (the header is new on every build, its macros known).
    local cc="env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$cc" -DCMAKE_C_COMPILER_LAUNCHER="$cc")
    cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
    # QUMA_TARGETS, when set, names the targets to build instead of all; QUMA_JOBS the
    # number of parallel jobs (default: every core).
    cmake --build "$build_dir" -j"${QUMA_JOBS:-$(nproc)}" ${QUMA_TARGETS:+--target $QUMA_TARGETS}
}
