# fish completion for orrendel: its subcommands and options, and for switch the ports of the
# running Orrendel (1 2 3 4 when none answers on the session bus), next and previous.

# The answer reads (<[uint32 1, 2, 3, 4]>,): the numbers after the type's name.
function __orrendel_ports
    set -l answer (gdbus call --session --timeout 1 --dest org.orrendel.Orrendel --object-path /org/orrendel/Orrendel \
        --method org.freedesktop.DBus.Properties.Get org.orrendel.Orrendel1 AvailablePorts 2>/dev/null)
    or begin
        printf '%s\n' 1 2 3 4
        return
    end
    string replace -a uint32 '' -- $answer | string match -ar '[0-9]+'
end

set -l subcommands switch status watch auto-scan settings quit shortcuts computer displays
set -l none "not __fish_seen_subcommand_from $subcommands"
complete -c orrendel -f

complete -c orrendel -n "$none; and __fish_is_first_token" -a switch -d 'Select a port of the switch'
complete -c orrendel -n "$none; and __fish_is_first_token" -a status -d 'Show the switch, its ports, auto-scan and the hot keys'
complete -c orrendel -n "$none; and __fish_is_first_token" -a watch -d 'Show the state, then each change until interrupted'
complete -c orrendel -n "$none; and __fish_is_first_token" -a auto-scan -d 'Turn auto-scan on, off or to the other state'
complete -c orrendel -n "$none; and __fish_is_first_token" -a settings -d 'Show the settings window'
complete -c orrendel -n "$none; and __fish_is_first_token" -a quit -d 'Ask the running Orrendel to quit'
complete -c orrendel -n "$none; and __fish_is_first_token" -a shortcuts -d "The desktop's own shortcuts for the hot keys"
complete -c orrendel -n "$none; and __fish_is_first_token" -a displays -d 'List the monitors found over DDC/CI'

complete -c orrendel -n "__fish_seen_subcommand_from switch; and __fish_is_nth_token 2" -a '(__orrendel_ports)'
complete -c orrendel -n "__fish_seen_subcommand_from switch; and __fish_is_nth_token 2" -a next -d 'The next available port'
complete -c orrendel -n "__fish_seen_subcommand_from switch; and __fish_is_nth_token 2" -a previous -d 'The previous available port'
complete -c orrendel -n "__fish_seen_subcommand_from switch" -l wait -d 'Wait until the switch has settled'
complete -c orrendel -n "__fish_seen_subcommand_from status watch" -l json -d 'One JSON object for scripts'
complete -c orrendel -n "__fish_seen_subcommand_from watch" -l follow -d 'Wait for Orrendel and follow it across restarts'
complete -c orrendel -n "__fish_seen_subcommand_from auto-scan; and __fish_is_nth_token 2" -a 'on off toggle'
complete -c orrendel -n "__fish_seen_subcommand_from shortcuts; and __fish_is_nth_token 2" -a 'install remove print'
complete -c orrendel -n "__fish_seen_subcommand_from shortcuts; and __fish_seen_subcommand_from print; and __fish_is_nth_token 3" -a 'sway hyprland i3'

complete -c orrendel -n $none -l switch -x -a 'auto hid hid:2 hid:3 hid:4 usb usb:2 usb:4 none' -d 'The switches to drive'
complete -c orrendel -n $none -l front-end -x -a 'gtk console none' -d 'Who plays the person'
complete -c orrendel -n $none -l tile-window -d 'Show the tile in a window'
complete -c orrendel -n $none -l autostart -x -a 'on off' -d 'Start Orrendel at login'
complete -c orrendel -n $none -l dock-image -r -F -d 'Write the tile image to a PNG file'
complete -c orrendel -n $none -l config-dir -x -a '(__fish_complete_directories)' -d 'The folder for the settings'
complete -c orrendel -n $none -l log -r -F -a - -d 'The file for the diagnostics, or - for standard error'
complete -c orrendel -n $none -l replace -d 'Take over from the running Orrendel'
complete -c orrendel -n $none -l list-devices -d 'List the supported switches plugged in'
complete -c orrendel -n $none -l help -d 'Show the help'
complete -c orrendel -n $none -l version -d 'Show the version'
complete -c orrendel -n "$none; and __fish_is_first_token" -a computer -d "Name a computer, its monitors' inputs and its command"
complete -c orrendel -n "__fish_seen_subcommand_from computer; and __fish_is_nth_token 2" -a '1 2 3 4 any'
complete -c orrendel -n "__fish_seen_subcommand_from computer; and __fish_is_nth_token 3" -a 'name display run clear'
complete -c orrendel -n "__fish_seen_subcommand_from computer; and __fish_seen_subcommand_from display; and __fish_is_nth_token 4" -a 'manufacturer= model= serial= clear'
complete -c orrendel -n "__fish_seen_subcommand_from computer; and __fish_seen_subcommand_from display; and __fish_is_nth_token 5" -a 'HDMI-1 HDMI-2 DisplayPort-1 DisplayPort-2 DVI-1 DVI-2 VGA-1'
complete -c orrendel -n "__fish_seen_subcommand_from computer; and __fish_seen_subcommand_from run; and __fish_is_nth_token 4" -a '-- clear'
