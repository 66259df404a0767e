#!/usr/bin/env bash
# Content by kind: copied images get a thumbnail of at most 512 by 512 in their family of encoding, a PDF a JPEG of
# its first page, a copied image file its name, thumbnail and its own bytes, HTML and RTF their rich text as RTF.
source "$(dirname "$0")/lib.sh"
FIXTURES=$(cd "$(dirname "$0")/../TavrelinKit/fixtures/rtf" && pwd)
e2e_start_session
e2e_start_app firstLaunched=true enableSync=false soundEffectName=
store=$(store_file)
check "the store is created" wait_for -t 15 test -s "$store"

count() { sqlite3 "$store" 'select count(*) from PasteItem' 2>/dev/null; }
stored_at_least() { [ "$(count)" -ge "$1" ]; }
captured=0
# Copies standard input under the given target and waits until the program has stored one more item (not in a
# pipeline: the count of copies lives in this shell).
copy_as() {
    xclip -selection clipboard -t "$1"
    captured=$((captured + 1))
    wait_for -t 10 stored_at_least "$captured" || e2e_log "copy $captured ($1) was not stored"
}
newest() { sqlite3 "$store" "select $1 from PasteItem order by timestamp desc, rowid desc limit 1"; }
# Writes the newest item's thumbnail to a file and prints "format width height" of it.
thumbnail_of_newest() {
    local file="$E2E_TMP/thumbnail-$captured"
    sqlite3 "$store" "select writefile('$file', thumbnailImage) from PasteItem
                      order by timestamp desc, rowid desc limit 1" >/dev/null
    identify -format '%m %w %h' "$file" 2>/dev/null
}
fits_box() { [ "$2" -le 512 ] && [ "$3" -le 512 ]; }

# A one-page PDF, 600 by 800 points, whose upper half is red; offsets counted as it is written.
make_pdf() {
    local out=$1 stream='1 0 0 rg 0 400 600 400 re f' offsets=() i
    local objects=(
        '<< /Type /Catalog /Pages 2 0 R >>'
        '<< /Type /Pages /Kids [3 0 R] /Count 1 >>'
        '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R >>'
        "<< /Length ${#stream} >>
stream
$stream
endstream"
    )
    printf '%%PDF-1.4\n' >"$out"
    for i in "${!objects[@]}"; do
        offsets+=("$(stat -c %s "$out")")
        printf '%d 0 obj\n%s\nendobj\n' $((i + 1)) "${objects[i]}" >>"$out"
    done
    local xref
    xref=$(stat -c %s "$out")
    printf 'xref\n0 %d\n0000000000 65535 f \n' $((${#objects[@]} + 1)) >>"$out"
    for i in "${offsets[@]}"; do printf '%010d 00000 n \n' "$i" >>"$out"; done
    printf 'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' $((${#objects[@]} + 1)) "$xref" >>"$out"
}

# --- images -------------------------------------------------------------------------------------------------
convert -size 2000x1000 gradient:red-blue "$E2E_TMP/wide.png"
copy_as image/png <"$E2E_TMP/wide.png"
check_eq "a PNG is stored as a PNG" "public.png" "$(newest secondaryUniformType)"
read -r format width height <<<"$(thumbnail_of_newest)"
check_eq "a PNG gets a PNG thumbnail" "PNG" "${format:-none}"
check_eq "the thumbnail of a 2000 by 1000 PNG is 512 by 256" "512 256" "${width:-0} ${height:-0}"

convert -size 900x1200 gradient:green-yellow "$E2E_TMP/photo.jpg"
copy_as image/jpeg <"$E2E_TMP/photo.jpg"
read -r format width height <<<"$(thumbnail_of_newest)"
check_eq "a JPEG gets a JPEG thumbnail" "JPEG" "${format:-none}"
check "the JPEG thumbnail fits into 512 by 512" fits_box "${format:-none}" "${width:-999}" "${height:-999}"

make_pdf "$E2E_TMP/page.pdf"
copy_as application/pdf <"$E2E_TMP/page.pdf"
read -r format width height <<<"$(thumbnail_of_newest)"
check_eq "a PDF gets a JPEG thumbnail" "JPEG" "${format:-none}"
check_eq "the PDF thumbnail is its page fitted into 512 by 512" "384 512" "${width:-0} ${height:-0}"
red_on_top=$(convert "$E2E_TMP/thumbnail-$captured" -format '%[fx:p{192,100}.r > 0.8 && p{192,100}.g < 0.2]' info: 2>/dev/null)
white_below=$(convert "$E2E_TMP/thumbnail-$captured" -format '%[fx:p{192,400}.r > 0.9 && p{192,400}.b > 0.9]' info: 2>/dev/null)
check_eq "the PDF thumbnail shows page 1: red above, white paper below" "1 1" "${red_on_top:-} ${white_below:-}"

# --- a copied image file ------------------------------------------------------------------------------------
mkdir -p "$E2E_TMP/files"
picture="$E2E_TMP/files/My Pic.png"
cp "$E2E_TMP/wide.png" "$picture"
printf 'file://%s/files/My%%20Pic.png\r\n' "$E2E_TMP" >"$E2E_TMP/uri-list"
copy_as text/uri-list <"$E2E_TMP/uri-list"
check_eq "a copied file is named after the file" "My Pic.png" "$(newest text)"
check_eq "a copied image file is an image file" "public.file-url public.image" \
    "$(newest "baseUniformType || ' ' || secondaryUniformType")"
read -r format width height <<<"$(thumbnail_of_newest)"
check_eq "a copied image file gets a PNG thumbnail of 512 by 256" "PNG 512 256" "${format:-none} ${width:-0} ${height:-0}"
# The clipboard's bytes as copied, however the store keeps them.
python3 "$(dirname "$0")/helpers/store-read.py" bytes "$store" "select d.pasteboardData from PasteItem p join
    PasteItemData d on d.id = p.itemData where p.text = 'My Pic.png'" >"$E2E_TMP/picture-data.bin"
has_own_bytes=$(python3 -c 'import sys; print(int(open(sys.argv[2], "rb").read() in open(sys.argv[1], "rb").read()))' \
    "$E2E_TMP/picture-data.bin" "$picture")
check_eq "the file's own bytes are stored with the item" "1" "$has_own_bytes"
check "the file's bookmark names its path" \
    test "$(newest "json_extract(cast(fileUrlData as text), '$.path')")" = "$picture"

# --- rich text ----------------------------------------------------------------------------------------------
printf '<b>x</b>' >"$E2E_TMP/bold.html"
copy_as text/html <"$E2E_TMP/bold.html"
stored_rtf() { python3 "$(dirname "$0")/helpers/store-read.py" bytes "$store" \
    "select rtfData from PasteItem order by timestamp desc, rowid desc limit 1"; }
rtf=$(stored_rtf)
check "HTML is stored as RTF" test "${rtf:0:6}" = '{\rtf1'
check "the RTF of <b>x</b> holds a bold x" grep -qF '{\b x}' <<<"$rtf"

copy_as text/rtf <"$FIXTURES/libreoffice-writer.rtf"
rtf=$(stored_rtf)
check "RTF from LibreOffice is stored as RTF" test "${rtf:0:6}" = '{\rtf1'
check "its text survives" grep -qF 'Plain text, ' <<<"$rtf"
check "its bold run survives" grep -qE '\\b[^a-z0-9][^}]*bold\}' <<<"$rtf"
check "its italic run survives" grep -qE '\\i[^a-z0-9][^}]*italic\}' <<<"$rtf"

e2e_stop_app
e2e_finish
