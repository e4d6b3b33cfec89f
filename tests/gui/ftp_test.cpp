// FTP through the window
