# Prints the descriptors that valgrind --track-fds found open at a program's
# exit and that the program opened itself (not inherited from its parent).
#   awk -f own_descriptors.awk valgrind.log
/Open file descriptor/ { fd = $0; next }
fd != "" { if ($0 !~ /inherited from parent/) print fd; fd = "" }
