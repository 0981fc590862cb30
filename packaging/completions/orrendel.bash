# bash completion for orrendel: its subcommands and options, and for switch the ports of the
# running Orrendel (1 2 3 4 when none answers on the session bus), next and previous.

_orrendel_ports() {
  local answer
  # The answer reads (<[uint32 1, 2, 3, 4]>,): the numbers after the type's name.
  if answer=$(gdbus call --session --timeout 1 --dest org.orrendel.Orrendel --object-path /org/orrendel/Orrendel \
      --method org.freedesktop.DBus.Properties.Get org.orrendel.Orrendel1 AvailablePorts 2>/dev/null); then
    answer=${answer//uint32/}
    echo "${answer//[^0-9]/ }"
  else
    echo 1 2 3 4
  fi
}

_orrendel() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
  local subcommands="switch status watch auto-scan settings quit shortcuts computer displays"
  local options="--switch --front-end --tile-window --autostart --dock-image --config-dir --log --replace
    --list-devices --help --version"
  COMPREPLY=()
  if ((COMP_CWORD > 1)); then
    case ${COMP_WORDS[1]} in
      switch)
        if ((COMP_CWORD == 2)) && [[ $current != -* ]]; then
          mapfile -t COMPREPLY < <(compgen -W "$(_orrendel_ports) next previous" -- "$current")
        else
          mapfile -t COMPREPLY < <(compgen -W "--wait" -- "$current")
        fi
        return ;;
      status)
        mapfile -t COMPREPLY < <(compgen -W "--json" -- "$current")
        return ;;
      watch)
        mapfile -t COMPREPLY < <(compgen -W "--json --follow" -- "$current")
        return ;;
      auto-scan)
        ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "on off toggle" -- "$current")
        return ;;
      shortcuts)
        if ((COMP_CWORD == 2)); then
          mapfile -t COMPREPLY < <(compgen -W "install remove print" -- "$current")
        elif ((COMP_CWORD == 3)) && [[ ${COMP_WORDS[2]} == print ]]; then
          mapfile -t COMPREPLY < <(compgen -W "sway hyprland i3" -- "$current")
        fi
        return ;;
      computer)
        if ((COMP_CWORD == 2)); then
          mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 any" -- "$current")
        elif ((COMP_CWORD == 3)); then
          mapfile -t COMPREPLY < <(compgen -W "name display run clear" -- "$current")
        elif ((COMP_CWORD == 4)) && [[ ${COMP_WORDS[3]} == display ]]; then
          mapfile -t COMPREPLY < <(compgen -W "manufacturer= model= serial= clear" -- "$current")
          compopt -o nospace 2>/dev/null
        elif ((COMP_CWORD == 5)) && [[ ${COMP_WORDS[3]} == display ]]; then
          mapfile -t COMPREPLY < <(compgen -W "HDMI-1 HDMI-2 DisplayPort-1 DisplayPort-2 DVI-1 DVI-2 VGA-1" -- "$current")
        elif ((COMP_CWORD == 4)) && [[ ${COMP_WORDS[3]} == run ]]; then
          mapfile -t COMPREPLY < <(compgen -W "-- clear" -- "$current")
        elif ((COMP_CWORD >= 5)) && [[ ${COMP_WORDS[3]} == run ]]; then
          mapfile -t COMPREPLY < <(compgen -c -- "$current")
        elif ((COMP_CWORD == 4)) && [[ ${COMP_WORDS[3]} == name ]]; then
          mapfile -t COMPREPLY < <(compgen -W "clear" -- "$current")
        fi
        return ;;
      settings | quit | displays)
        return ;;
    esac
  fi
  case $previous in
    --switch)
      mapfile -t COMPREPLY < <(compgen -W "auto hid hid:2 hid:3 hid:4 usb usb:2 usb:4 none" -- "$current")
      return ;;
    --front-end)
      mapfile -t COMPREPLY < <(compgen -W "gtk console none" -- "$current")
      return ;;
    --autostart)
      mapfile -t COMPREPLY < <(compgen -W "on off" -- "$current")
      return ;;
    --config-dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$current")
      return ;;
    --log | --dock-image)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$current")
      [[ $previous == --log && - == "$current"* ]] && COMPREPLY+=(-)
      return ;;
  esac
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$subcommands $options" -- "$current")
  else
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
  fi
}

complete -F _orrendel orrendel
