# Where the end-to-end scripts press: "X Y" in picture pixels of the 240 x 320 portrait screen,
# one place for every script. The shell scripts source this file; e2e_lib.BUTTONS reads it for
# the Python ones (names without the B_ prefix).
B_PLOT_TAB="12 308"  # the hammer tab
B_MOVE_TAB="36 308"  # the arrow tab
B_SAVE_TAB="60 308"  # the card tab: hold it and slide to a button above it
B_OPTION="96 308"    # the button beside the tabs: dynamic / static, or the joint option
B_TOOL1="12 284"     # the tab's tool buttons, left to right: box, circle, clone, joint on the
B_TOOL2="36 284"     # hammer tab; move, turn, delete on the arrow tab
B_TOOL3="60 284"
B_TOOL4="84 284"
B_CLEAR="12 284"     # the card tab's buttons
B_SAVE="36 284"
B_LOAD="60 284"
B_PLAY="179 284"
B_UNDO="203 284"
B_REDO="227 284"
B_KNOB="154 299"     # the gravity knob where it starts
B_QUIT="227 13"
B_CELL0="28 62"      # the picker's first cell ("New File" when saving), then the next one
B_CELL1="74 62"
