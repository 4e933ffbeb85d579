#pragma once
// What quillmount-cli --help says after its commands and options.

#include "shell/text/language.h"

namespace quillmount_cli {

inline constexpr shell::MessagePair kHelpNotes = {
    u"store asks \"Store anyway ?\" on the terminal when a certificate check fails;\n"
    u"--ignore-warnings answers yes; without a terminal the answer is no and nothing is sent.\n"
    u"The two \"already loaded\" questions are asked too (y/N); --yes answers them, and only\n"
    u"them, with yes. status and verify also compare the device with its newest recorded store.\n"
    u"--json keys are in the man page.\n"
    u"\n"
    u"The client file's password is taken from QUILLMOUNT_PASSWORD when set, else read from\n"
    u"standard input; never from the command line. --language picks the messages and the\n"
    u"password's code page (default en). The device: KOBRI_USB=usbip://HOST:PORT/BUSID, or\n"
    u"KOBRI_USB_ID=vvvv:pppp, or the first device with the OBX endpoints.\n"
    u"Exit status: 0 success, 1 failure, 2 wrong usage. Ctrl+C, SIGTERM or SIGHUP during\n"
    u"the load (from its open to its close, about 4 s) is held until the load is closed, so\n"
    u"the device is not left half-loaded; the read-back is then skipped and it exits 130,\n"
    u"143 or 129. A second signal stops at the next request and closes the load; the device\n"
    u"may then hold part of the new texts: store again. Before or after the load a signal\n"
    u"ends the store at its next request.\n",
    u"store pita \"Ipak spremiti ?\" na terminalu kad provjera certifikata ne uspije;\n"
    u"--ignore-warnings odgovara da; bez terminala odgovor je ne i ništa se ne šalje.\n"
    u"Postavljaju se i dva pitanja \"već unešen\" (d/N); --yes odgovara da samo na njih.\n"
    u"status i verify uspoređuju uređaj i s njegovim najnovijim zabilježenim spremanjem.\n"
    u"Ključevi za --json su u man stranici.\n"
    u"\n"
    u"Zaporka datoteke klijenta uzima se iz QUILLMOUNT_PASSWORD kad je postavljena, inače se\n"
    u"čita sa standardnog ulaza; nikad iz naredbenog retka. --language bira poruke i kodnu\n"
    u"stranicu zaporke (zadano en). Uređaj: KOBRI_USB=usbip://HOST:PORT/BUSID, ili\n"
    u"KOBRI_USB_ID=vvvv:pppp, ili prvi uređaj s OBX krajnjim točkama.\n"
    u"Izlazni status: 0 uspjeh, 1 neuspjeh, 2 pogrešna uporaba. Ctrl+C, SIGTERM ili SIGHUP\n"
    u"tijekom unosa (od otvaranja do zatvaranja, oko 4 s) čeka dok se unos ne zatvori, da\n"
    u"uređaj ne ostane napola napunjen; čitanje natrag se tada preskače, a izlaz je 130, 143\n"
    u"ili 129. Drugi signal zaustavlja na sljedećem zahtjevu i zatvara unos; uređaj tada može\n"
    u"sadržavati dio novih tekstova: spremite ponovno. Prije ili nakon unosa signal završava\n"
    u"spremanje na sljedećem zahtjevu.\n"};

}  // namespace quillmount_cli
