; ENGLISH.CMD - English texts of the ZORVA sample installation
;
; Commands of the main screen.  Their keys ? ! * + are fixed; the text
; follows the key in the prompt.
HELP Help
BYE Bye
OTHER Other language
SECTION Databases
;
; Commands whose first letter is their key.  Keep the four letters
; different, and do not use X, B, Y or Z: those choose the protocol
; of a download.
DOWNLOAD Download
PREV Previous
NEXT Next
QUIT Quit
;
; Messages
AARRGGHH Sorry, something went wrong here. Please tell the sysop.
ENDITEM *** End of item ***
GAMEOVER Your time is up for this call. Thank you for visiting!
GOODBYE Thank you for calling ZORVA. Goodbye, and 73!
INVALID Please type a single word, without blanks.
NOTFOUND Sorry, nothing was found.
OOPS Oops - there is no such number.
SLEEP No key was pressed for too long; the session has ended.
TIMELEFT minutes left
WHAT Keyword to search for
WAIT One moment, please...
ANYKEY Press any key to continue...
NOTHERE Sorry, this database cannot be opened right now.
NOTSENT Sorry, this file cannot be sent now. Please tell the sysop.
;
; Full-text databases: the stemmer that finds "bakes" and "baking" for
; "bake", the offer of a near spelling when nothing was found (its first
; letter is the key that takes it), and the command of the item viewer
; that moves on to the next page holding the words searched for (its
; first letter is its key: keep it apart from the four above).
STEMMER english
SUGGEST Search instead for
MATCH Match
;
; The help text shown by the ? command
HELPFILE HELP.TXT
;
; Twelve three-letter month names, January first
MONTH JanFebMarAprMayJunJulAugSepOctNovDec
;
; The databases: a directory (below this one), then the description
BASE DB\RADIO Amateur radio and modems
BASE DB\GARDEN Gardening: vegetables, herbs and house plants
BASE DB\SKY Astronomy for the backyard observer
; A full-text database: its index ZORVA.FTX is built with
; zorva-index --full-text DB/BAKERY; type several words at once.
BASE DB\BAKERY Baking: bread, cakes and pastry (full text)
