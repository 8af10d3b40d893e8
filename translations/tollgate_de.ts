<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>AdminPage</name>
    <message>
        <source>Admin Page</source>
        <translation>Verwaltungsseite</translation>
    </message>
    <message>
        <source>Create New Users</source>
        <translation>Neue Benutzer anlegen</translation>
    </message>
    <message>
        <source>Add Toll Gate Details &amp; Charges</source>
        <translation>Mautstelle &amp; Gebühren hinzufügen</translation>
    </message>
    <message>
        <source>View Toll Gate Details &amp; Charges</source>
        <translation>Mautstellen &amp; Gebühren ansehen</translation>
    </message>
</context>
<context>
    <name>AuthClient</name>
    <message>
        <source>The backend cannot start before the application object.</source>
        <translation>Die Serveranbindung kann nicht vor dem Programmobjekt starten.</translation>
    </message>
    <message>
        <source>The backend has not been initialised.</source>
        <translation>Die Serveranbindung wurde nicht eingerichtet.</translation>
    </message>
    <message>
        <source>The backend is still starting.</source>
        <translation>Die Serveranbindung startet noch.</translation>
    </message>
    <message>
        <source>The backend has been shut down.</source>
        <translation>Die Serveranbindung wurde beendet.</translation>
    </message>
</context>
<context>
    <name>AuthError</name>
    <message>
        <source>The e-mail or password is wrong.</source>
        <translation>E-Mail-Adresse oder Passwort ist falsch.</translation>
    </message>
    <message>
        <source>There is no account with this e-mail address.</source>
        <translation>Zu dieser E-Mail-Adresse gibt es kein Konto.</translation>
    </message>
    <message>
        <source>The password is wrong.</source>
        <translation>Das Passwort ist falsch.</translation>
    </message>
    <message>
        <source>This e-mail address is already in use.</source>
        <translation>Diese E-Mail-Adresse wird bereits verwendet.</translation>
    </message>
    <message>
        <source>The password is too weak: use at least 6 characters.</source>
        <translation>Das Passwort ist zu schwach: Verwenden Sie mindestens 6 Zeichen.</translation>
    </message>
    <message>
        <source>This is not a valid e-mail address.</source>
        <translation>Dies ist keine gültige E-Mail-Adresse.</translation>
    </message>
    <message>
        <source>Enter an e-mail address.</source>
        <translation>Geben Sie eine E-Mail-Adresse ein.</translation>
    </message>
    <message>
        <source>Enter a password.</source>
        <translation>Geben Sie ein Passwort ein.</translation>
    </message>
    <message>
        <source>This account has been disabled.</source>
        <translation>Dieses Konto wurde deaktiviert.</translation>
    </message>
    <message>
        <source>Too many attempts. Wait a while and try again.</source>
        <translation>Zu viele Versuche. Warten Sie eine Weile und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Signing in with e-mail and password is not enabled for this project.</source>
        <translation>Die Anmeldung mit E-Mail-Adresse und Passwort ist für dieses Projekt nicht aktiviert.</translation>
    </message>
    <message>
        <source>The API key in tollgate.json is missing or not accepted.</source>
        <translation>Der API-Schlüssel in tollgate.json fehlt oder wird nicht angenommen.</translation>
    </message>
    <message>
        <source>The session has expired. Sign in again.</source>
        <translation>Die Sitzung ist abgelaufen. Melden Sie sich erneut an.</translation>
    </message>
    <message>
        <source>This account no longer exists.</source>
        <translation>Dieses Konto existiert nicht mehr.</translation>
    </message>
    <message>
        <source>The session is no longer valid. Sign in again.</source>
        <translation>Die Sitzung ist nicht mehr gültig. Melden Sie sich erneut an.</translation>
    </message>
    <message>
        <source>No account is signed in.</source>
        <translation>Es ist kein Konto angemeldet.</translation>
    </message>
    <message>
        <source>The account was signed out before the request finished.</source>
        <translation>Das Konto wurde abgemeldet, bevor die Anfrage abgeschlossen war.</translation>
    </message>
    <message>
        <source>The server cannot be reached. Check the connection and try again.</source>
        <translation>Der Server ist nicht erreichbar. Prüfen Sie die Verbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The server did not answer in time. Try again.</source>
        <translation>Der Server hat nicht rechtzeitig geantwortet. Versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The sign-in service is not available right now. Try again later.</source>
        <translation>Der Anmeldedienst ist gerade nicht verfügbar. Versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>The sign-in service gave an unexpected answer.</source>
        <translation>Der Anmeldedienst hat unerwartet geantwortet.</translation>
    </message>
    <message>
        <source>The sign-in service gave an unexpected answer (%1).</source>
        <translation>Der Anmeldedienst hat unerwartet geantwortet (%1).</translation>
    </message>
    <message>
        <source>The password does not meet the project&apos;s password rules.</source>
        <translation>Das Passwort erfüllt die Passwortregeln des Projekts nicht.</translation>
    </message>
    <message>
        <source>The password does not meet the project&apos;s password rules: %1</source>
        <translation>Das Passwort erfüllt die Passwortregeln des Projekts nicht: %1</translation>
    </message>
    <message>
        <source>Firebase Authentication is not set up for the project in tollgate.json: enable the E-mail/Password sign-in method in the Firebase console.</source>
        <translation>Firebase Authentication ist für das Projekt in tollgate.json nicht eingerichtet: Aktivieren Sie die Anmeldemethode „E-Mail-Adresse/Passwort“ in der Firebase-Konsole.</translation>
    </message>
    <message>
        <source>The project does not let the app create accounts: only its owners can, in the Firebase console.</source>
        <translation>Das Projekt erlaubt der App nicht, Konten anzulegen: Das können nur seine Inhaber, in der Firebase-Konsole.</translation>
    </message>
    <message>
        <source>The API key in tollgate.json is restricted in a way that blocks this desktop app (for instance to websites). See the deployment guide for the restrictions that fit.</source>
        <translation>Der API-Schlüssel in tollgate.json ist so eingeschränkt, dass er diese Desktop-App sperrt (zum Beispiel auf Websites). Die passenden Einschränkungen stehen in der Anleitung zur Einrichtung.</translation>
    </message>
    <message>
        <source>Your session has ended: this account no longer exists.</source>
        <translation>Ihre Sitzung wurde beendet: Dieses Konto existiert nicht mehr.</translation>
    </message>
    <message>
        <source>Your session has ended: this account has been disabled.</source>
        <translation>Ihre Sitzung wurde beendet: Dieses Konto wurde deaktiviert.</translation>
    </message>
    <message>
        <source>Your session has ended (the account&apos;s password or access changed). Sign in again.</source>
        <translation>Ihre Sitzung wurde beendet (Passwort oder Zugang des Kontos wurden geändert). Melden Sie sich erneut an.</translation>
    </message>
</context>
<context>
    <name>BackendLink</name>
    <message>
        <source>The backend is not available.</source>
        <translation>Die Serveranbindung ist nicht verfügbar.</translation>
    </message>
</context>
<context>
    <name>ConfigLoader</name>
    <message>
        <source>The environment variable %1 must be &quot;host:port&quot;, for example &quot;127.0.0.1:9099&quot;; it is &quot;%2&quot;</source>
        <translation>Die Umgebungsvariable %1 muss „host:port“ lauten, zum Beispiel „127.0.0.1:9099“; sie lautet „%2“</translation>
    </message>
    <message>
        <source>%1: &quot;firebase.databaseURL&quot; must be an address like https://&lt;database&gt;.firebaseio.com</source>
        <translation>%1: „firebase.databaseURL“ muss eine Adresse wie https://&lt;database&gt;.firebaseio.com sein</translation>
    </message>
    <message>
        <source>%1 was not found: there is no folder to look in</source>
        <translation>%1 wurde nicht gefunden: Es gibt keinen Ordner, in dem gesucht werden kann</translation>
    </message>
    <message>
        <source>%1 was not found in %2</source>
        <translation>%1 wurde nicht gefunden in %2</translation>
    </message>
</context>
<context>
    <name>ConfigProblem</name>
    <message>
        <source>Tollgate cannot start</source>
        <translation>Tollgate kann nicht starten</translation>
    </message>
    <message>
        <source>The configuration could not be read.</source>
        <translation>Die Konfiguration konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Tollgate reads its connection settings from %1, next to the program or in your configuration folder. Correct the file, then start Tollgate again.</source>
        <translation>Tollgate liest seine Verbindungseinstellungen aus %1, neben dem Programm oder in Ihrem Konfigurationsordner. Korrigieren Sie die Datei und starten Sie Tollgate dann erneut.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>ConnectionBadge</name>
    <message>
        <source>Loading…</source>
        <translation>Wird geladen…</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>Offline, reconnecting…</source>
        <translation>Offline, verbinde neu…</translation>
    </message>
    <message>
        <source>Stopped by the server</source>
        <translation>Vom Server beendet</translation>
    </message>
</context>
<context>
    <name>DatabaseError</name>
    <message>
        <source>The database refused the change.</source>
        <translation>Die Datenbank hat die Änderung abgelehnt.</translation>
    </message>
    <message>
        <source>The database refused the change: %1</source>
        <translation>Die Datenbank hat die Änderung abgelehnt: %1</translation>
    </message>
    <message>
        <source>The change was not sent: %1</source>
        <translation>Die Änderung wurde nicht gesendet: %1</translation>
    </message>
    <message>
        <source>No account is signed in. Sign in again.</source>
        <translation>Es ist kein Konto angemeldet. Melden Sie sich erneut an.</translation>
    </message>
    <message>
        <source>The database named in tollgate.json does not exist.</source>
        <translation>Die in tollgate.json genannte Datenbank existiert nicht.</translation>
    </message>
    <message>
        <source>The database is not available right now. Try again later.</source>
        <translation>Die Datenbank ist gerade nicht verfügbar. Versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>The database gave an unexpected answer (%1).</source>
        <translation>Die Datenbank hat unerwartet geantwortet (%1).</translation>
    </message>
    <message>
        <source>Cannot reach the server; nothing was saved.</source>
        <translation>Der Server ist nicht erreichbar; nichts wurde gespeichert.</translation>
    </message>
    <message>
        <source>The connection broke: the change may or may not have been saved.</source>
        <translation>Die Verbindung ist abgebrochen: Die Änderung wurde vielleicht gespeichert, vielleicht nicht.</translation>
    </message>
    <message>
        <source>No answer in time: the change may or may not have been saved.</source>
        <translation>Keine Antwort in der Zeit: Die Änderung wurde vielleicht gespeichert, vielleicht nicht.</translation>
    </message>
    <message>
        <source>The database refused this change: not allowed or not accepted.</source>
        <translation>Die Datenbank hat diese Änderung abgelehnt: nicht erlaubt oder nicht angenommen.</translation>
    </message>
</context>
<context>
    <name>DatabaseRef</name>
    <message>
        <source>invalid key: %1</source>
        <translation>ungültiger Schlüssel: %1</translation>
    </message>
    <message>
        <source>%1 does not lie below %2</source>
        <translation>%1 liegt nicht unter %2</translation>
    </message>
    <message>
        <source>%1 lies below %2</source>
        <translation>%1 liegt unter %2</translation>
    </message>
    <message>
        <source>the reference belongs to no database</source>
        <translation>der Verweis gehört zu keiner Datenbank</translation>
    </message>
</context>
<context>
    <name>DeleteToolGate</name>
    <message>
        <source>View Toll Gate Details Page</source>
        <translation>Mautstellen-Übersicht</translation>
    </message>
</context>
<context>
    <name>DeploymentConfig</name>
    <message>
        <source>%1: cannot be read (%2)</source>
        <translation>%1: kann nicht gelesen werden (%2)</translation>
    </message>
    <message>
        <source>%1: the file is larger than 1 MiB</source>
        <translation>%1: Die Datei ist größer als 1 MiB</translation>
    </message>
    <message>
        <source>%1: not valid JSON at offset %2 (%3)</source>
        <translation>%1: kein gültiges JSON an Position %2 (%3)</translation>
    </message>
    <message>
        <source>%1: the top level must be a JSON object</source>
        <translation>%1: Die oberste Ebene muss ein JSON-Objekt sein</translation>
    </message>
    <message>
        <source>%1: the key &quot;firebase&quot; is missing or not an object</source>
        <translation>%1: Der Schlüssel „firebase“ fehlt oder ist kein Objekt</translation>
    </message>
    <message>
        <source>%1: the key &quot;firebase.%2&quot; is missing or empty</source>
        <translation>%1: Der Schlüssel „firebase.%2“ fehlt oder ist leer</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; must be &quot;host:port&quot;, for example &quot;127.0.0.1:9000&quot;</source>
        <translation>%1: „%2“ muss „host:port“ lauten, zum Beispiel „127.0.0.1:9000“</translation>
    </message>
    <message>
        <source>%1: the key &quot;administratorAccounts&quot; is missing or not a list</source>
        <translation>%1: Der Schlüssel „administratorAccounts“ fehlt oder ist keine Liste</translation>
    </message>
    <message>
        <source>%1: &quot;administratorAccounts&quot; must list e-mail addresses</source>
        <translation>%1: „administratorAccounts“ muss E-Mail-Adressen aufführen</translation>
    </message>
</context>
<context>
    <name>FormSubmit</name>
    <message>
        <source>Submit</source>
        <translation>Absenden</translation>
    </message>
    <message>
        <source>Still saving: the answer will show here when it comes.</source>
        <translation>Wird noch gespeichert: Die Antwort erscheint hier, sobald sie kommt.</translation>
    </message>
</context>
<context>
    <name>HomePage</name>
    <message>
        <source>Home Page</source>
        <translation>Startseite</translation>
    </message>
    <message>
        <source>Register Vehicle</source>
        <translation>Fahrzeug registrieren</translation>
    </message>
    <message>
        <source>Regd Vehicle</source>
        <translation>Reg. Fahrzeuge</translation>
    </message>
    <message>
        <source>View Toll Gate Charges</source>
        <translation>Mautpreise ansehen</translation>
    </message>
</context>
<context>
    <name>KeyRules</name>
    <message>
        <source>Key can&apos;t be empty</source>
        <translation>Schlüssel darf nicht leer sein</translation>
    </message>
    <message>
        <source>Key can&apos;t contain control characters</source>
        <translation>Schlüssel darf keine Steuerzeichen enthalten</translation>
    </message>
    <message>
        <source>Key can&apos;t contain . $ # [ ] or /</source>
        <translation>Schlüssel darf . $ # [ ] oder / nicht enthalten</translation>
    </message>
    <message>
        <source>Key is longer than 768 bytes</source>
        <translation>Schlüssel ist länger als 768 Bytes</translation>
    </message>
    <message>
        <source>Invalid path: %1</source>
        <translation>Ungültiger Pfad: %1</translation>
    </message>
    <message>
        <source>Invalid path: more than 32 levels deep</source>
        <translation>Ungültiger Pfad: mehr als 32 Ebenen tief</translation>
    </message>
    <message>
        <source>Invalid path: longer than 768 bytes</source>
        <translation>Ungültiger Pfad: länger als 768 Bytes</translation>
    </message>
</context>
<context>
    <name>LocationStream</name>
    <message>
        <source>The database stopped sending this location: this account may no longer read it.</source>
        <translation>Die Datenbank sendet diesen Ort nicht mehr: Dieses Konto darf ihn nicht mehr lesen.</translation>
    </message>
</context>
<context>
    <name>Login</name>
    <message>
        <source>Toll Gate Login</source>
        <translation>Mautstellen-Anmeldung</translation>
    </message>
    <message>
        <source>User Login</source>
        <translation>Benutzer-Anmeldung</translation>
    </message>
    <message>
        <source>Admin Login</source>
        <translation>Admin-Anmeldung</translation>
    </message>
    <message>
        <source>Logged in Successfully</source>
        <translation>Erfolgreich angemeldet</translation>
    </message>
    <message>
        <source>Logged Out Successfully</source>
        <translation>Erfolgreich abgemeldet</translation>
    </message>
    <message>
        <source>This account may not use the administration</source>
        <translation>Dieses Konto darf die Verwaltung nicht nutzen</translation>
    </message>
    <message>
        <source>This account is not enabled yet: ask an administrator to enable it</source>
        <translation>Dieses Konto ist noch nicht freigeschaltet: Bitten Sie einen Administrator, es freizuschalten</translation>
    </message>
</context>
<context>
    <name>MenuScreen</name>
    <message>
        <source>Log Out</source>
        <translation>Abmelden</translation>
    </message>
</context>
<context>
    <name>MyApp</name>
    <message>
        <source>Tollgate</source>
        <translation>Tollgate</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Wird gespeichert…</translation>
    </message>
    <message>
        <source>A change that had no answer in time has been saved.</source>
        <translation>Eine Änderung, die nicht rechtzeitig beantwortet wurde, ist gespeichert.</translation>
    </message>
    <message>
        <source>A change that had no answer in time was not saved: %1</source>
        <translation>Eine Änderung, die nicht rechtzeitig beantwortet wurde, ist nicht gespeichert: %1</translation>
    </message>
</context>
<context>
    <name>RecordCardDelegate</name>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
</context>
<context>
    <name>RecordListScreen</name>
    <message>
        <source>This list is not connected to the database.</source>
        <translation>Diese Liste ist nicht mit der Datenbank verbunden.</translation>
    </message>
    <message>
        <source>The list could not be loaded: %1</source>
        <translation>Die Liste konnte nicht geladen werden: %1</translation>
    </message>
    <message>
        <source>Offline, reconnecting… The list shows the last data received; changes made elsewhere appear once the connection is back.</source>
        <translation>Offline, verbinde neu… Die Liste zeigt die zuletzt empfangenen Daten; anderswo vorgenommene Änderungen erscheinen, sobald die Verbindung wieder steht.</translation>
    </message>
    <message>
        <source>Offline, reconnecting… Nothing could be loaded yet: %1</source>
        <translation>Offline, verbinde neu… Bisher konnte nichts geladen werden: %1</translation>
    </message>
    <message>
        <source>%1 What is shown may be out of date.</source>
        <translation>%1 Was angezeigt wird, ist vielleicht nicht mehr aktuell.</translation>
    </message>
    <message>
        <source>Still waiting for the server…</source>
        <translation>Warte noch auf den Server…</translation>
    </message>
</context>
<context>
    <name>RegisterVehicle</name>
    <message>
        <source>Register Vehicle</source>
        <translation>Fahrzeug registrieren</translation>
    </message>
    <message>
        <source>Vehicle Company Name</source>
        <translation>Fahrzeughersteller</translation>
    </message>
    <message>
        <source>Please enter your Vehicle Company Name</source>
        <translation>Bitte geben Sie den Fahrzeughersteller ein</translation>
    </message>
    <message>
        <source>Vehicle Model</source>
        <translation>Fahrzeugmodell</translation>
    </message>
    <message>
        <source>Please enter your Vehicle Model</source>
        <translation>Bitte geben Sie das Fahrzeugmodell ein</translation>
    </message>
    <message>
        <source>Vehicle Number Plate</source>
        <translation>Kennzeichen</translation>
    </message>
    <message>
        <source>Registered Successfully</source>
        <translation>Erfolgreich registriert</translation>
    </message>
    <message>
        <source>Please enter your Vehicle Number Plate</source>
        <translation>Bitte geben Sie das Kennzeichen ein</translation>
    </message>
</context>
<context>
    <name>RegisteredCust</name>
    <message>
        <source>SignUp</source>
        <translation>Registrierung</translation>
    </message>
    <message>
        <source>Confirm Password</source>
        <translation>Passwort bestätigen</translation>
    </message>
    <message>
        <source>Account Created Successfully</source>
        <translation>Konto erfolgreich angelegt</translation>
    </message>
    <message>
        <source>This field is required</source>
        <translation>Dieses Feld ist erforderlich</translation>
    </message>
    <message>
        <source>Confirmation password does not match the entered password</source>
        <translation>Das bestätigte Passwort stimmt nicht mit dem eingegebenen Passwort überein</translation>
    </message>
    <message>
        <source>The account was created but is not enabled yet (%1). Press Submit again to enable it.</source>
        <translation>Das Konto wurde angelegt, ist aber noch nicht freigeschaltet (%1). Klicken Sie erneut auf „Absenden“, um es freizuschalten.</translation>
    </message>
</context>
<context>
    <name>SearchableRecordList</name>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>%1: Delete key. %2: Enter key.</source>
        <translation>%1: Entf-Taste. %2: Eingabetaste.</translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation>Wird geladen…</translation>
    </message>
    <message>
        <source>There is nothing here yet.</source>
        <translation>Hier gibt es noch nichts.</translation>
    </message>
    <message>
        <source>Nothing matches “%1”.</source>
        <translation>Nichts passt zu „%1“.</translation>
    </message>
</context>
<context>
    <name>StreamConnection</name>
    <message>
        <source>This account may not read this location.</source>
        <translation>Dieses Konto darf diesen Ort nicht lesen.</translation>
    </message>
    <message>
        <source>The database refused to send this location: %1</source>
        <translation>Die Datenbank hat das Senden dieses Orts abgelehnt: %1</translation>
    </message>
    <message>
        <source>The event stream went silent for too long.</source>
        <translation>Der Ereignisstrom war zu lange still.</translation>
    </message>
    <message>
        <source>The server ended the event stream.</source>
        <translation>Der Server hat den Ereignisstrom beendet.</translation>
    </message>
    <message>
        <source>The event stream was cut off (%1).</source>
        <translation>Der Ereignisstrom wurde unterbrochen (%1).</translation>
    </message>
    <message>
        <source>The server cannot be reached.</source>
        <translation>Der Server ist nicht erreichbar.</translation>
    </message>
    <message>
        <source>The server did not answer in time.</source>
        <translation>Der Server hat nicht rechtzeitig geantwortet.</translation>
    </message>
</context>
<context>
    <name>Subscription</name>
    <message>
        <source>This location cannot be listened to: %1</source>
        <translation>Dieser Ort kann nicht verfolgt werden: %1</translation>
    </message>
</context>
<context>
    <name>TextField</name>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>No more than %1 characters fit here</source>
        <translation>Hier passen höchstens %1 Zeichen hinein</translation>
    </message>
</context>
<context>
    <name>TitleBar</name>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
</context>
<context>
    <name>TollChargeForm</name>
    <message>
        <source>city</source>
        <translation>Stadt</translation>
    </message>
    <message>
        <source>location</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>price</source>
        <translation>Preis</translation>
    </message>
    <message>
        <source>Car</source>
        <translation>Pkw</translation>
    </message>
    <message>
        <source>truck</source>
        <translation>Lkw</translation>
    </message>
    <message>
        <source>car</source>
        <translation>Pkw</translation>
    </message>
</context>
<context>
    <name>TollDetails</name>
    <message>
        <source>Add Toll Gate Details</source>
        <translation>Mautstelle hinzufügen</translation>
    </message>
    <message>
        <source>Please enter City</source>
        <translation>Bitte geben Sie die Stadt ein</translation>
    </message>
    <message>
        <source>Please enter Location</source>
        <translation>Bitte geben Sie den Ort ein</translation>
    </message>
    <message>
        <source>Please enter Price</source>
        <translation>Bitte geben Sie den Preis ein</translation>
    </message>
    <message>
        <source>Detail Added Successfully</source>
        <translation>Eintrag erfolgreich hinzugefügt</translation>
    </message>
</context>
<context>
    <name>TollEdit</name>
    <message>
        <source>Edit Toll Gate Details</source>
        <translation>Mautstelle bearbeiten</translation>
    </message>
    <message>
        <source>Detail updated Successfully</source>
        <translation>Eintrag erfolgreich aktualisiert</translation>
    </message>
</context>
<context>
    <name>Validators</name>
    <message>
        <source>Please enter your email address</source>
        <translation>Bitte geben Sie Ihre E-Mail-Adresse ein</translation>
    </message>
    <message>
        <source>Please enter a valid email address</source>
        <translation>Bitte geben Sie eine gültige E-Mail-Adresse ein</translation>
    </message>
    <message>
        <source>This field is required</source>
        <translation>Dieses Feld ist erforderlich</translation>
    </message>
    <message>
        <source>Password must be at least 6 characters in length</source>
        <translation>Das Passwort muss mindestens 6 Zeichen lang sein</translation>
    </message>
</context>
<context>
    <name>VehicleRegistration</name>
    <message>
        <source>Please enter your Vehicle Number Plate</source>
        <translation>Bitte geben Sie das Kennzeichen ein</translation>
    </message>
    <message>
        <source>A number plate cannot contain control characters</source>
        <translation>Ein Kennzeichen darf keine Steuerzeichen enthalten</translation>
    </message>
    <message>
        <source>This number plate is too long</source>
        <translation>Dieses Kennzeichen ist zu lang</translation>
    </message>
    <message>
        <source>A number plate cannot contain / . # $ [ or ]</source>
        <translation>Ein Kennzeichen darf / . # $ [ oder ] nicht enthalten</translation>
    </message>
</context>
<context>
    <name>registeredvehicle</name>
    <message>
        <source>Registered Vehicle Page</source>
        <translation>Registrierte Fahrzeuge</translation>
    </message>
    <message>
        <source>Type a part of a number plate to see the registered vehicles.</source>
        <translation>Geben Sie einen Teil eines Kennzeichens ein, um die registrierten Fahrzeuge zu sehen.</translation>
    </message>
</context>
<context>
    <name>splash</name>
    <message>
        <source>The backend could not start.</source>
        <translation>Die Serveranbindung konnte nicht starten.</translation>
    </message>
</context>
<context>
    <name>viewcharges</name>
    <message>
        <source>VIew charges Page</source>
        <translation>Gebührenübersicht</translation>
    </message>
    <message>
        <source>Type a part of a city to see its toll-gate charges.</source>
        <translation>Geben Sie einen Teil eines Stadtnamens ein, um ihre Mautgebühren zu sehen.</translation>
    </message>
</context>
</TS>
