# The framework's own base-64 (juce::MemoryBlock::toBase64Encoding): the byte
# count, a dot, then the bytes as a little-endian bit stream, six bits per
# character from ".ABC...XYZabc...xyz0123456789+". Sourced by the host tests.

juce_base64_alphabet='.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'

# stdin: bytes; stdout: the encoded text.
juce_base64_encode() {
    local bytes=() accumulator=0 bits=0 out="" byte
    read -r -a bytes < <(od -An -v -tu1 | tr -s ' \n' '  ')
    for byte in "${bytes[@]}"; do
        accumulator=$((accumulator | (byte << bits)))
        bits=$((bits + 8))
        while [ "$bits" -ge 6 ]; do
            out+="${juce_base64_alphabet:$((accumulator & 63)):1}"
            accumulator=$((accumulator >> 6))
            bits=$((bits - 6))
        done
    done
    [ "$bits" -gt 0 ] && out+="${juce_base64_alphabet:$((accumulator & 63)):1}"
    printf '%d.%s' "${#bytes[@]}" "$out"
}

# $1: the encoded text; stdout: the bytes.
juce_base64_decode() {
    local count="${1%%.*}" text="${1#*.}" accumulator=0 bits=0 written=0 i prefix value
    for ((i = 0; i < ${#text}; ++i)); do
        prefix="${juce_base64_alphabet%%"${text:i:1}"*}"
        value=${#prefix}
        accumulator=$((accumulator | (value << bits)))
        bits=$((bits + 6))
        while [ "$bits" -ge 8 ] && [ "$written" -lt "$count" ]; do
            printf "\\x$(printf %02x $((accumulator & 255)))"
            accumulator=$((accumulator >> 8))
            bits=$((bits - 8))
            written=$((written + 1))
        done
    done
}

# $1: the XML text; stdout: the plug-in's state block around it (magic "VC2!",
# the text's length, the text and a zero byte).
state_block() {
    local text="$1" length=${#1}
    printf 'VC2!'
    printf "\\x$(printf %02x $((length & 255)))\\x$(printf %02x $(((length >> 8) & 255)))\\x00\\x00"
    printf '%s' "$text"
    printf '\0'
}
