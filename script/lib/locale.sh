# The Japanese locale that the double-byte cases start Wine with: under
# LANG=ja_JP.UTF-8 a prefix's ANSI code page is 932. Sourced after
# common.sh, whose kr_install, kr_as_root and kr_log it uses.

kr_has_japanese_locale() {
  locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'
}

# Generates ja_JP.UTF-8 when it is missing (package locales).
kr_japanese_locale() {
  kr_has_japanese_locale && return 0
  kr_install locales || return 1
  kr_log "generating the locale ja_JP.UTF-8"
  kr_as_root localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 || return 1
  kr_has_japanese_locale || { kr_log "ja_JP.UTF-8 is still missing after localedef"; return 1; }
}
