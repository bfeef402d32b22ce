namespace tavrelo {}
