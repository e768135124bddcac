; GERMAN.CMD - deutsche Texte der ZORVA-Beispielinstallation
;
; Befehle der Hauptauswahl.  Ihre Tasten ? ! * + liegen fest; der Text
; folgt der Taste in der Eingabezeile.
HELP Hilfe
BYE Abmelden
OTHER Andere Sprache
SECTION Datenbanken
;
; Befehle, deren erster Buchstabe ihre Taste ist.  Die vier Buchstaben
; mÅssen verschieden sein und dÅrfen nicht X, B, Y oder Z lauten:
; diese wÑhlen das Protokoll eines Downloads.
DOWNLOAD Herunterladen
PREV Vorige
NEXT NÑchste
QUIT Ende
;
; Meldungen
AARRGGHH Leider ist etwas schiefgegangen. Bitte sagen Sie dem Sysop Bescheid.
ENDITEM *** Ende des Textes ***
GAMEOVER Ihre Zeit fÅr diesen Anruf ist abgelaufen. Danke fÅr Ihren Besuch!
GOODBYE Danke fÅr Ihren Anruf bei ZORVA. Auf Wiedersehen!
INVALID Bitte geben Sie nur ein einzelnes Wort ohne Leerzeichen ein.
NOTFOUND Leider wurde nichts gefunden.
OOPS Hoppla - diese Nummer gibt es nicht.
SLEEP Zu lange keine Eingabe; die Sitzung wurde beendet.
TIMELEFT Minuten verbleiben
WHAT Suchbegriff
WAIT Einen Moment bitte...
ANYKEY Bitte eine Taste drÅcken...
NOTHERE Diese Datenbank kann zur Zeit leider nicht geîffnet werden.
NOTSENT Diese Datei kann leider nicht gesendet werden. Bitte sagen Sie dem Sysop Bescheid.
;
; Volltext-Datenbanken: der Stemmer, der zu "Haus" auch "HÑuser" findet,
; das Angebot einer Ñhnlichen Schreibweise, wenn nichts gefunden wurde
; (sein erster Buchstabe ist die Taste, die es annimmt), und der Befehl
; der Textanzeige, der zur nÑchsten Seite mit den gesuchten Wîrtern
; springt (sein erster Buchstabe ist seine Taste: nicht wie die vier
; oben).
STEMMER german
SUGGEST Suchen nach
MATCH Treffer
;
; Der Hilfetext des Befehls ?
HELPFILE HILFE.TXT
;
; Zwîlf Monatsnamen zu je drei Buchstaben, Januar zuerst
MONTH JanFebMÑrAprMaiJunJulAugSepOktNovDez
;
; Die Datenbanken: ein Verzeichnis (unterhalb dieses), dann die Beschreibung.
; Die Texte selbst und ihre Stichwîrter sind englisch.
BASE DB\RADIO Amateurfunk und Modems (englisch)
BASE DB\GARDEN Gartenarbeit: GemÅse, KrÑuter, Zimmerpflanzen (englisch)
BASE DB\SKY Astronomie fÅr Beobachter im eigenen Garten (englisch)
; Eine Volltext-Datenbank: ihr Index ZORVA.FTX entsteht mit
; zorva-index --full-text DB/BAKERY; mehrere Wîrter auf einmal suchen.
BASE DB\BAKERY Backen: Brot, Kuchen und GebÑck (englisch, Volltext)
