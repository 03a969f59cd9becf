# Shared by the systemd test host scripts (sourced, never run).
# One host = one state folder under $hosts_dir/NAME: the overlay's upper and work folders, the pids
# of its launcher, of its PID 1 and of its watchdog, the owner it dies with, and its console log.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
hosts_dir=${VELKORA_SYSTEMD_HOSTS:-/run/velkora-systemd-hosts}
cgroup_parent_name=velkora-systemd-hosts

# The test users; tests/support/SystemdTestHost.h holds the same names and passwords.
sudo_user=velkora-real
sudo_password=velkora-real-password
plain_user=velkora-nosudo
plain_password=velkora-nosudo-password
# Hardened logins, a user each: keys only (sudo with its password), keys only with sudo that asks for
# none (NOPASSWD), the password as a keyboard-interactive question only (PAM), and the same with a
# password that has expired. Their keys are made and authorized by each test run.
keys_user=velkora-keys
keys_password=velkora-keys-password
nopasswd_user=velkora-nopasswd
nopasswd_password=velkora-nopasswd-password
kbd_user=velkora-kbd
kbd_password=velkora-kbd-password
expired_user=velkora-expired
expired_password=velkora-expired-password

say() { echo "systemd test host${name:+ $name}: $*"; }
fail() { echo "systemd test host${name:+ $name}: $*" >&2; exit 1; }

valid_name() { [[ $1 =~ ^[A-Za-z0-9][A-Za-z0-9_-]{0,62}$ ]]; }

# Where a cgroup2 hierarchy is mounted: /sys/fs/cgroup on a unified system, /sys/fs/cgroup/unified
# beside cgroup v1 controllers (as on this project's machines).
cgroup2_mount() { awk '$9 == "cgroup2" { print $5; exit }' /proc/self/mountinfo; }

# A process identity that survives pid reuse: pid and start time (field 22 of /proc/PID/stat).
start_time_of() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    # After the command name: field 3 is the first here, so start time (22) is the 20th.
    echo "$stat" | awk '{ print $20 }'
}
# Alive and not a zombie, and the same process as recorded.
same_process() {
    local pid=$1 start=$2 state
    [ -n "$pid" ] && [ "$pid" -gt 0 ] 2>/dev/null || return 1
    state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) || return 1
    [ "$state" != Z ] && [ "$(start_time_of "$pid")" = "$start" ]
}

# Reads "PID START" from a state file and checks that process still runs.
recorded_alive() {
    local pid start
    read -r pid start 2>/dev/null <"$1" || return 1
    same_process "$pid" "$start"
}
recorded_pid() { local pid rest; read -r pid rest 2>/dev/null <"$1" && echo "$pid"; }
# The children of a process (this kernel may lack /proc/PID/task/TID/children).
children_of() {
    local file line fields
    for file in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null <"$file" || continue
        read -ra fields <<<"${line##*) }"
        if [ "${fields[1]}" = "$1" ]; then
            file=${file#/proc/}
            echo "${file%/stat}"
        fi
    done
    return 0
}
