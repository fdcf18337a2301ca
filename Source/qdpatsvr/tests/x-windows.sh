# Shell functions of the camcorder watch's X tests (sourced).
# The main dialog is known by its size, 400 x 150 inside its frame.

# The program's visible windows (each has a class; menus and tooltips have
# no title), one id a line.
windows() { xdotool search --onlyvisible --class . 2>/dev/null; }

# Waits up to 10 s for a window of the main dialog's size; prints its id.
main_dialog() {
    local w
    for _ in $(seq 100); do
        for w in $(windows); do
            eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
            if [ "$WIDTH" -ge 400 ] && [ "$WIDTH" -le 420 ] && [ "$HEIGHT" -ge 150 ] && [ "$HEIGHT" -le 190 ]; then
                echo "$w"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}
