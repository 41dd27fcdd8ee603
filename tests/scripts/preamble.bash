# The opening the end-to-end scripts share: the program and the scratch folder come from the test
# (TILTSANDBOX, SCRATCH); the folder is emptied and is $S from here on.
: "${TILTSANDBOX:?}" "${SCRATCH:?}"
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH"
S=$SCRATCH
